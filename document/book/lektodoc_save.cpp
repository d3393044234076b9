// Saving, closing and the project file of the book document.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/dtbresource.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/distinfo/distinfo.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/ncx/readingorder.h"
#include "model/package/manifestlist.h"
#include "model/package/dtbook3package.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "model/xml/xpathtext.h"
#include "platform/file/safefilewriter.h"
#include "platform/ini/inifile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

namespace
{

const QString kPagesSection = QStringLiteral("Pages");
const QString kListSectionPrefix = QStringLiteral("list.");
// The old reader's field mark: a value holding it is in the old form (fields introduced by it from the end).
constexpr QChar kOldFieldMark = QChar(0x1A);
// The closing cue never holds the close for longer than this (a cue that does not stop playing).
constexpr qint64 kMaxCueWaitMs = 15000;

// A label in a project-file value: '%' and every control character (line breaks, U+001A) become "%XX", so a
// value is one line that cannot start another key or section, and the fields stay apart.
QString EscapeField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text)
    {
        const char16_t code = ch.unicode();
        if (code == u'%' || code < 0x20 || code == 0x7F)
            out += QLatin1Char('%') + QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            out += ch;
    }
    return out;
}

QString UnescapeField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        bool ok = false;
        const int code =
            text[i] == QLatin1Char('%') && i + 2 < text.size() ? text.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (ok)
        {
            out += QChar(char16_t(code));
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

// The fields of a value: the number first, then the label; pages also end in their type. The current form
// joins them with single blanks ("%d %s %s"; the type is one word, so the label may hold blanks); the old
// form introduced each field with U+001A, read from the end.
struct SProjectValue
{
    int nNumber = 0;
    QString strLabel;
    QString strType;
};

SProjectValue ParseValue(const QString& value, bool bWithType)
{
    SProjectValue result;
    if (value.contains(kOldFieldMark))
    {
        QStringList fields = value.split(kOldFieldMark);
        if (bWithType && !fields.isEmpty())
            result.strType = fields.takeLast();
        if (!fields.isEmpty())
            result.strLabel = fields.takeLast();
        if (!fields.isEmpty())
            result.nNumber = StringToLong(fields.takeLast());
        return result;
    }
    const qsizetype first = value.indexOf(QLatin1Char(' '));
    if (first < 0)
    {
        result.nNumber = StringToLong(value);
        return result;
    }
    result.nNumber = StringToLong(value.left(first));
    QString rest = value.mid(first + 1);
    if (bWithType)
    {
        const qsizetype last = rest.lastIndexOf(QLatin1Char(' '));
        result.strType = UnescapeField(rest.mid(last + 1));
        rest = last < 0 ? QString() : rest.left(last);
    }
    result.strLabel = UnescapeField(rest);
    return result;
}

// A key must stay one key: ids come from the book's files, and an id that the INI form cannot hold is not
// written (and not read).
bool IsProjectKey(const QString& id)
{
    if (id.isEmpty() || id.trimmed() != id || id.startsWith(QLatin1Char(';')) ||
        id.startsWith(QLatin1Char('[')))
        return false;
    for (const QChar ch : id)
        if (ch == QLatin1Char('=') || ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return false;
    return true;
}

// The Z39.86 media type of an audio file by its extension.
QString AudioMediaType(const QString& extension)
{
    const QString lower = extension.toLower();
    if (lower == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (lower == QLatin1String("wav"))
        return QStringLiteral("audio/x-wav");
    if (lower == QLatin1String("mp4") || lower == QLatin1String("m4a"))
        return QStringLiteral("audio/mpeg4-generic");
    return QStringLiteral("audio/") + lower;
}

constexpr const char* kResourceMediaType = "application/x-dtbresource+xml";
const QLatin1String kNcx2005Namespace("http://www.daisy.org/z3986/2005/ncx/");

// The smilCustomTest elements a nodeSet's select names: "//smilCustomTest" (every one), or one with a
// predicate on its id or its bookStruct. The select is only read, never run: it comes from the book.
struct SSelectedTests
{
    bool bAll = false;
    QString strId;
    QString strBookStruct;
};

SSelectedTests SelectedTests(const QString& select)
{
    SSelectedTests selected;
    static const QRegularExpression form(QStringLiteral(
        R"re(^\s*//(?:[A-Za-z_][\w.-]*:)?smilCustomTest\s*(?:\[\s*@(id|bookStruct)\s*=\s*(?:'([^']*)'|"([^"]*)")\s*\])?\s*$)re"));
    for (const QString& alternative : select.split(QLatin1Char('|')))
    {
        const QRegularExpressionMatch match = form.match(alternative);
        if (!match.hasMatch())
            continue;
        const QString value = match.captured(2).isEmpty() ? match.captured(3) : match.captured(2);
        if (match.captured(1).isEmpty())
            selected.bAll = true;
        else if (match.captured(1) == QLatin1String("id"))
            selected.strId = value;
        else
            selected.strBookStruct = value;
    }
    return selected;
}

// What a player says for a test that the resource file does not name yet: its structure in words.
QString SpokenNameOf(const QString& id, const QString& bookStruct)
{
    static const struct
    {
        const char* bookStruct;
        const char* name;
    } names[] = {
        {"PAGE_NUMBER", "Page"},
        {"NOTE", "Note"},
        {"NOTE_REFERENCE", "Note reference"},
        {"ANNOTATION", "Annotation"},
        {"LINE_NUMBER", "Row"},
        {"OPTIONAL_SIDEBAR", "Optional sidebar"},
        {"OPTIONAL_PRODUCER_NOTE", "Optional producer note"},
    };
    const QString kind = bookStruct.isEmpty() ? CDTBook3NCX::BookStructOf(id) : bookStruct;
    for (const auto& entry : names)
        if (kind == QLatin1String(entry.bookStruct))
            return QString::fromLatin1(entry.name);
    return id;
}

} // namespace

bool CLektoDoc::AddResourceEntries(CXmlDomDoc& resources, const QList<std::pair<QString, QString>>& tests,
                                   const QString& language)
{
    const CXmlNode root = resources.GetDocumentElement();
    if (!root || resources.GetLocalName(root) != QLatin1String("resources"))
        return false;
    CXmlNode scope;
    std::vector<SSelectedTests> named;
    for (CXmlNode child = resources.FirstChildElement(root, "scope"); child;
         child = resources.NextSiblingElement(child, "scope"))
    {
        if (resources.GetAttribute(child, QStringLiteral("nsuri")) != kNcx2005Namespace)
            continue;
        if (!scope)
            scope = child;
        for (CXmlNode set = resources.FirstChildElement(child, "nodeSet"); set;
             set = resources.NextSiblingElement(set, "nodeSet"))
            named.push_back(SelectedTests(resources.GetAttribute(set, QStringLiteral("select"))));
    }
    bool bChanged = false;
    for (const auto& test : tests)
    {
        // Named, not bound: lambdas capture no structured bindings before clang 16.
        const QString& id = test.first;
        const QString& bookStruct = test.second;
        const bool bNamed =
            std::any_of(named.begin(), named.end(),
                        [&](const SSelectedTests& selected)
                        {
                            return selected.bAll || (!id.isEmpty() && selected.strId == id) ||
                                   (!bookStruct.isEmpty() && selected.strBookStruct == bookStruct);
                        });
        // An id that is not a plain name cannot be written into a select without changing what it says.
        static const QRegularExpression plainId(QStringLiteral(R"re(^[A-Za-z_][\w.-]*$)re"));
        if (bNamed || !plainId.match(id).hasMatch())
            continue;
        if (!scope)
        {
            const CBstrArray attributes{QStringLiteral("nsuri=") + kNcx2005Namespace};
            scope = resources.InsertChildNode(root, QStringLiteral("scope"), &attributes);
            if (!scope)
                return bChanged;
        }
        const CBstrArray setAttributes{
            QStringLiteral("id=") + resources.MakeUniqueId(QStringLiteral("ns_") + id),
            QStringLiteral("select=//smilCustomTest[@id='") + id + QStringLiteral("']")};
        const CXmlNode set = resources.InsertChildNode(scope, QStringLiteral("nodeSet"), &setAttributes);
        const CBstrArray resourceAttributes{QStringLiteral("xml:lang=") +
                                            (language.isEmpty() ? QStringLiteral("en") : language)};
        const CXmlNode resource =
            resources.InsertChildNode(set, QStringLiteral("resource"), &resourceAttributes);
        const CXmlNode text = resources.InsertChildNode(resource, QStringLiteral("text"));
        resources.SetNodeText(text, SpokenNameOf(id, bookStruct));
        named.push_back(SSelectedTests{false, id, QString()});
        bChanged = true;
    }
    return bChanged;
}

std::vector<CLektoDoc::SDocCommand> CLektoDoc::SaveCommands()
{
    return {
        {kCmdSave, &CLektoDoc::OnSaveCommand, nullptr},
        {kCmdSaveAs, &CLektoDoc::OnSaveAs, nullptr},
        {kCmdSendToDevice, &CLektoDoc::OnSendToDevice, &CLektoDoc::OnUpdateSendToDevice},
    };
}

QString CLektoDoc::GetGeneratorText()
{
    return QStringLiteral("%1, %2").arg(LoadString(57344), QStringLiteral(VX_FILE_VERSION));
}

// ---- Save and Save As -------------------------------------------------------------------------------------

void CLektoDoc::OnSaveCommand()
{
    if (m_bLocked && m_bWritable)
    {
        MessageBoxById(kIdsBookLocked);
        return;
    }
    OnSave();
}

bool CLektoDoc::OnSave()
{
    if (!m_bWritable)
        return false;
    TraceLog(QStringLiteral("Saving ") + m_bstrBookFolder + QStringLiteral(".\n"));
    if (!m_bstrBookFolder.isEmpty())
        QDir().mkdir(m_bstrBookFolder);
    return OnSaveDocument(m_bstrBookFolder);
}

void CLektoDoc::OnSaveAs()
{
    if (!m_pPackage)
        return;
    SSaveFileData data;
    data.strDefaultExtension = QStringLiteral(".opf");
    data.strFileName = GetBookTitle();
    data.strFilter = QStringLiteral("Package Files (*.opf)|*.opf|");
    if (!TheDocDialogs().RunSaveFile(data) || data.strPath.isEmpty())
        return;
    // The package's hrefs are relative to its folder: in another folder they would point nowhere, since the
    // book's other files stay where they are.
    const QString oldFolder = QFileInfo(m_pPackage->GetPath()).absoluteDir().absolutePath();
    const QString newFolder = QFileInfo(data.strPath).absoluteDir().absolutePath();
    if (QDir::cleanPath(oldFolder) != QDir::cleanPath(newFolder))
    {
        ThePrompt().Ask(QStringLiteral("The package can only be saved under another name in the book's own "
                                       "folder:\n%1\nThe book's other files stay in that folder, and the "
                                       "package refers to them from there.")
                            .arg(QDir::toNativeSeparators(oldFolder)),
                        EPromptButtons::Ok, EPromptIcon::Warning);
        return;
    }
    m_pPackage->SetPath(data.strPath);
    SetPathName(data.strPath);
    SetModifiedFlag(true);
}

// ---- The framework's save step ----------------------------------------------------------------------------

bool CLektoDoc::OnSaveDocument(const QString& path)
{
    (void)path;
    // The NCX and the SMIL files are written from the whole map.
    FinishSpineMapping();
    const bool bWasModified = IsModified();
    SetModifiedFlag(false);
    if (!m_bWritable || m_bLocked)
    {
        SetModifiedFlag(bWasModified);
        return false;
    }
    if (m_nFileKind == kFileKindNcc &&
        ThePrompt().Ask(
            QStringLiteral("This book is a Daisy 2.X book and will be saved as a Daisy 3.x or NISO "
                           "1.x book. The old Daisy 2.X format will no longer be playable. Are you "
                           "sure you want to do this?"),
            EPromptButtons::YesNo, EPromptIcon::Question) != EPromptAnswer::Yes)
    {
        SetModifiedFlag(bWasModified);
        return false;
    }
    if (IsEmptyBook())
    {
        // Nothing to play yet: the NCX would have no navPoint and the SMIL file an empty seq, which no
        // reader takes. Nothing is written until the book holds something.
        SetModifiedFlag(bWasModified);
        ThePrompt().Ask(
            QStringLiteral("This book is still empty, so it was not saved. Record into it, insert "
                           "an audio file or import a text first."),
            EPromptButtons::Ok, EPromptIcon::Information);
        return false;
    }
    CDocWaitCursor wait;
    // The XHTML text becomes the dtbook text before anything is written: a text that cannot be converted
    // whole leaves every file as it was.
    std::unique_ptr<SDaisy2Text> converted;
    if (m_nFileKind == kFileKindNcc)
    {
        QString failure;
        converted = MakeDaisy2Text(failure);
        if (!failure.isEmpty())
        {
            TraceLog(failure + QLatin1Char('\n'));
            ThePrompt().Ask(failure, EPromptButtons::Ok, EPromptIcon::Error);
            SetModifiedFlag(bWasModified);
            return false;
        }
    }
    // Every file written from here lies in this book's folder (or the program's), whichever book is active.
    std::optional<CWriteFolderScope> writeScope;
    if (!m_bstrBookFolder.isEmpty())
        writeScope.emplace(m_bstrBookFolder);
    QStringList failed;
    const QString generator = GetGeneratorText();
    // Marks that wait for the audio a recording gives them hold nothing a file may hold yet: the files are
    // written without them, and the open book keeps them.
    const QSet<QString> waiting = ElementsWaitingForAudio();

    if (!WriteProjectFile())
        failed.append(GetProjectFilePath());

    // The audio first: the manifest items it and the DTD files add must be in the package when it is
    // written, not only at the next save.
    if (m_nMainBuffer >= 0 && theAudioCtl.HasBuffer(m_nMainBuffer))
    {
        const QString audio = theAudioCtl.GetBufferPath(m_nMainBuffer);
        TraceLog(QStringLiteral("Saving Audio to _T(") + audio + QStringLiteral(".\n"));
        theAudioCtl.Stop();
        if (theAudioCtl.IsBufferModified(m_nMainBuffer) && !theAudioCtl.SaveBuffer(m_nMainBuffer, false))
            failed.append(audio);
        else
            AddAudioToManifest(audio);
    }

    // Without an NCX a new one is made beside the package and listed in the manifest. A document without a
    // package has no folder for one: its template would be written under the template's name.
    if (!m_pNcx && m_pPackage)
    {
        m_pNcx = std::make_unique<CDTBook3NCX>();
        QString ncxPath = m_pPackage->GetPath();
        RemoveExtension(ncxPath);
        ncxPath += QStringLiteral(".ncx");
        m_pNcx->SetPath(ncxPath);
        m_pPackage->AddManifestItem(m_pPackage->MakeUniqueId(QStringLiteral("ncx")),
                                    m_pPackage->GetRelativePath(ncxPath),
                                    QStringLiteral("application/x-dtbncx+xml"));
    }
    WriteDtdFiles(m_pPackage.get());

    // After Yes to the question a book opened from an ncc.html is written as a Z39.86 book: its SMIL files
    // too, not only the package and the NCX made for it. The ncc.html stays as it is.
    const bool bToZ3986 = m_nFileKind == kFileKindNcc;
    SaveSmilFiles(bToZ3986, generator, failed, converted.get());
    if (converted)
    {
        AdoptDaisy2Text(std::move(converted->pText), *converted);
        // The book's type says now that it has text: the text's DTD goes beside it too.
        WriteDtdFiles(m_pPackage.get());
    }
    // The package made for the book holds its template's identifier until now.
    if (bToZ3986 && m_pPackage)
        m_pPackage->SetIdentifier(m_bstrUid, m_bstrUidElementId);

    // One walk over the spine: the reading order the NCX numbers its playOrder by, the elapsed time at the
    // start of each SMIL file (rewritten where an edit before it moved it) and the book's total time.
    CReadingOrder order;
    const qint64 total = WalkSpineForSave(order, failed);
    ListResourceFile();
    if (m_pPackage)
    {
        m_pPackage->SetTotalTime(MsToClockText(
            total >= 0 ? static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max()))
                       : m_pPackage->GetTotalTimeMs()));
        if (!m_pPackage->Save())
            failed.append(m_pPackage->GetPath());
    }
    // The dtbook view of an XHTML text is the program's display of it, not a file of the book.
    if (m_pText && m_pText->IsModified() && !m_pText->IsHtmlView() && !m_pText->SaveText(QString()))
        failed.append(m_pText->GetPath());
    // Only the source view edits the distInfo; a copy's own build writes its distInfo itself.
    if (m_pDistInfo && m_pDistInfo->IsModified() && !m_pDistInfo->Save())
        failed.append(m_pDistInfo->GetPath());
    if (m_pSmil)
    {
        WritePendingUid();
        WritePendingCustomTests();
    }
    // A SMIL file out of the book's folder is only written for edits of its own, which the save then refuses.
    if (m_pSmil && (m_pSmil->IsModified() || IsInsideBookFolder(m_pSmil->GetPath())))
    {
        m_pSmil->SetUid(m_bstrUid);
        m_pSmil->SetMeta(QStringLiteral("dtb:generator"), generator);
        if (!m_pSmil->Save())
            failed.append(m_pSmil->GetPath());
    }
    if (m_pNcx)
    {
        m_pNcx->SetLeftOut(&waiting);
        m_pNcx->WritePageList(&m_pageMap);
        m_pNcx->WriteNavLists(m_navLists);
        m_pNcx->SetMeta(QStringLiteral("dtb:uid"), m_bstrUid);
        m_pNcx->SetGenerator(generator);
        m_pNcx->SetDepth(0);
        m_pNcx->SetReadingOrder(&order);
        if (!m_pNcx->Save(&m_navMap, m_pNcx->GetPath()))
            failed.append(m_pNcx->GetPath().isEmpty() ? QStringLiteral("(NCX)") : m_pNcx->GetPath());
        m_pNcx->SetReadingOrder(nullptr);
        m_pNcx->SetLeftOut(nullptr);
    }
    if (m_pPackage && IsZ3986Of2005(*m_pPackage))
    {
        const QStringList resourceFiles = WriteResourceEntries(failed);
        WriteNamedDtdFiles(BookFilePaths() + resourceFiles);
    }

    if (!failed.isEmpty())
    {
        // A failed write never passes for a save: the book stays modified and the user learns which files.
        TraceLog(QStringLiteral("Error, files not saved: ") + failed.join(QStringLiteral(", ")) +
                 QStringLiteral("\n"));
        ThePrompt().Ask(QStringLiteral("These files of the book could not be saved:\n") +
                            failed.join(QLatin1Char('\n')),
                        EPromptButtons::Ok, EPromptIcon::Error);
        SetModifiedFlag(true);
        return false;
    }
    if (bToZ3986 && m_pPackage)
    {
        // From now on the book is its package: a later save asks nothing, and it opens from there (the
        // shelf entry and the recent files name the package, not the ncc.html).
        m_nFileKind = kFileKindOpf;
        SetPathName(m_pPackage->GetPath());
        if (m_pShelfItem)
            m_pShelfItem->m_bstrPath = m_pPackage->GetPath();
    }
    // What waits for audio is not in the files yet: the book is not all saved, and the user is told so.
    int waitingMarks = 0;
    for (int i = 0; !waiting.isEmpty() && i < m_navMap.GetSize(); ++i)
        if (const CNavPoint* point = m_navMap.GetNavPointAt(i);
            point && waiting.contains(CDTBook3NCX::LeftOutKey(point->m_bstrContent)))
            ++waitingMarks;
    SetModifiedFlag(!waiting.isEmpty());
    if (waitingMarks > 0)
        TellStatus(
            waitingMarks == 1
                ? QStringLiteral("Saved. 1 mark waits for audio: it is saved once a recording fills it.")
                : QStringLiteral("Saved. %1 marks wait for audio: they are saved once a recording fills "
                                 "them.")
                      .arg(waitingMarks));
    return true;
}

void CLektoDoc::SaveSmilFiles(bool bToZ3986, const QString& generator, QStringList& failed,
                              SDaisy2Text* converted)
{
    const auto stamp = [&](CSmil& smil)
    {
        smil.SetUid(m_bstrUid);
        smil.SetMeta(QStringLiteral("dtb:generator"), generator);
    };
    if (bToZ3986)
    {
        const int current = m_pSmil ? FindSpineEntry(m_pSmil->GetPath()) : -1;
        if (m_pSmil && current < 0)
        {
            m_pSmil->ConvertToZ3986();
            RepointTextReferences(*m_pSmil, converted);
        }
        qint64 elapsed = 0;
        std::unique_ptr<CSmil> other;
        // The skippable structures of the files, which the NCX declares for players.
        CCustomTestList tests;
        if (m_pNcx)
            m_pNcx->ReadCustomTests(tests);
        const int declared = tests.GetSize();
        // The text files the pars refer to, and what the pars hold, for the manifest and the book's type.
        QSet<QString> texts;
        SMediaCount media;
        for (int i = 0; i < m_spine.size(); ++i)
        {
            const QString& path = m_spine.at(i).m_strHref;
            CSmil* smil = SpineSmil(i, current, other);
            if (!smil)
            {
                failed.append(path);
                continue;
            }
            smil->ConvertToZ3986();
            RepointTextReferences(*smil, converted);
            PointReferencesAtPars(*smil);
            MarkPagePars(*smil);
            smil->SetTotalElapsedTimeMeta(MsToClockText(elapsed));
            elapsed += smil->CalcTotalElapsedTime();
            QSet<QString> audio;
            for (const CXmlNode& node : smil->ElementsNamed("audio"))
            {
                AUDIOINFO clip;
                smil->GetAudioClip(node, clip);
                audio.insert(clip.m_bstrSrc);
            }
            for (const QString& file : audio)
                AddAudioToManifest(file);
            NoteTextReferences(*smil, texts, media);
            for (const CCustomTest& test : smil->m_tests)
                if (tests.FindById(test.GetId()) < 0)
                    tests.Add(test);
            if (smil != other.get())
                continue;
            stamp(*smil);
            if (!smil->Save())
                failed.append(path);
        }
        if (m_pNcx && tests.GetSize() != declared)
            m_pNcx->WriteCustomTests(tests);
        ListConvertedBookFiles(texts, media, converted);
    }
    // Kept documents are edits the book has not written yet; once written they are not needed any more.
    for (auto it = m_keptSmil.begin(); it != m_keptSmil.end();)
    {
        CSmil& smil = **it;
        if (bToZ3986)
        {
            smil.ConvertToZ3986();
            RepointTextReferences(smil, converted);
        }
        stamp(smil);
        if (smil.Save())
            it = m_keptSmil.erase(it);
        else
        {
            failed.append(smil.GetPath());
            ++it;
        }
    }
}

qint64 CLektoDoc::WalkSpineForSave(CReadingOrder& order, QStringList& failed)
{
    qint64 elapsed = 0;
    bool bKnown = true;
    std::unique_ptr<CSmil> other;
    const QString currentPath = m_pSmil ? m_pSmil->GetPath() : QString();
    const int current = m_pSmil ? FindSpineEntry(currentPath) : -1;
    for (int i = 0; i < m_spine.size(); ++i)
    {
        const QString& path = m_spine.at(i).m_strHref;
        CSmil* smil = i == current ? m_pSmil.get() : FindKeptSmil(path);
        const bool bHeld = smil != nullptr;
        if (!smil)
        {
            if (!other)
                other = std::make_unique<CSmil>();
            // Read unsaved: only a file whose elapsed time is wrong is written.
            if (other->Open(path, 1) <= 0)
            {
                // Without this file's length the times after it are not known: they stay as they are.
                bKnown = false;
                continue;
            }
            smil = other.get();
        }
        order.AppendSmil(*smil);
        if (!bKnown)
            continue;
        // Times are compared in ms: a file that says the same in another clock form is left alone, and so
        // is a file out of the book's folder, which is never written (held or not).
        const QString stored = smil->GetTotalElapsedTimeMeta();
        if ((stored.isEmpty() || ClockTextToMs(stored) != elapsed) && IsInsideBookFolder(path))
        {
            smil->SetTotalElapsedTimeMeta(
                MsToClockText(static_cast<int>(std::min<qint64>(elapsed, std::numeric_limits<int>::max()))));
            // The files the document holds are written by the save itself; a converted DAISY 2 file only
            // as the whole book.
            if (!bHeld && !smil->IsConvertedDaisy2() && !smil->Save())
                failed.append(path);
        }
        elapsed += smil->CalcTotalElapsedTime();
    }
    return bKnown ? elapsed : -1;
}

QStringList CLektoDoc::BookFilePaths() const
{
    QStringList files;
    if (m_pPackage)
        files << m_pPackage->GetPath();
    if (m_pNcx && !m_pNcx->GetPath().isEmpty())
        files << m_pNcx->GetPath();
    for (const CSmilSequence& entry : m_spine)
        files << entry.m_strHref;
    if (m_pText && !m_pText->IsHtmlView() && !m_pText->GetPath().startsWith(QLatin1Char('#')))
        files << m_pText->GetPath();
    files.removeIf([this](const QString& file) { return !IsInsideBookFolder(file); });
    return files;
}

namespace
{
// A resource file that holds nothing yet; its scopes come with the entries. The DTD it names is written
// beside it, as for the book's other files.
constexpr const char* kEmptyResourceFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE resources PUBLIC \"-//NISO//DTD resource 2005-1//EN\" \"resource-2005-1.dtd\">\n"
    "<resources xmlns=\"http://www.daisy.org/z3986/2005/resource/\" version=\"2005-1\">\n"
    "</resources>\n";

bool IsResourceItem(const CManifestItem& item)
{
    return item.m_strMediaType.compare(QLatin1String(kResourceMediaType), Qt::CaseInsensitive) == 0;
}
} // namespace

QList<std::pair<QString, QString>> CLektoDoc::NcxCustomTests() const
{
    QList<std::pair<QString, QString>> tests;
    if (!m_pNcx || !m_pNcx->HasDocument())
        return tests;
    for (const CXmlNode& element : m_pNcx->ElementsNamed("smilCustomTest"))
        tests.append({m_pNcx->GetAttribute(element, QStringLiteral("id")),
                      m_pNcx->GetAttribute(element, QStringLiteral("bookStruct"))});
    return tests;
}

void CLektoDoc::ListResourceFile()
{
    // A Z39.86-2005 book with skippable structures (the NCX's tests: pages, notes...) lists exactly one
    // resource file, which gives a player each structure's name. A book without one (one the program made)
    // gets "<package name>.res" beside its package; WriteResourceEntries writes it after the NCX.
    if (!m_pPackage || !IsZ3986Of2005(*m_pPackage) || NcxCustomTests().isEmpty())
        return;
    CManifestList manifest;
    m_pPackage->GetManifest(manifest);
    if (std::any_of(manifest.begin(), manifest.end(), IsResourceItem))
        return;
    QString base = m_pPackage->GetPath();
    RemoveExtension(base);
    // A file of that name that the manifest does not list is not the book's: it stays as it is.
    QString path = base + QStringLiteral(".res");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QStringLiteral("-%1.res").arg(n);
    // The standard names the resource file's item "resource"; another item of that id keeps it.
    const QString id = QStringLiteral("resource");
    const bool bIdTaken = std::any_of(manifest.begin(), manifest.end(),
                                      [&id](const CManifestItem& item) { return item.m_strId == id; });
    m_pPackage->AddManifestItem(bIdTaken ? m_pPackage->MakeUniqueId(id) : id,
                                m_pPackage->GetRelativePath(path), QLatin1String(kResourceMediaType));
}

QStringList CLektoDoc::WriteResourceEntries(QStringList& failed)
{
    QStringList written;
    const QList<std::pair<QString, QString>> tests = NcxCustomTests();
    if (!m_pPackage || tests.isEmpty())
        return written;
    CManifestList manifest;
    m_pPackage->GetManifest(manifest);
    const QString folder = GetFolderPart(m_pPackage->GetPath());
    for (const CManifestItem& item : manifest)
    {
        if (!IsResourceItem(item))
            continue;
        const QString path =
            CDTBook3Package::ResolveInsideFolder(folder, NormalizeSeparators(item.m_strHref));
        if (path.isEmpty())
            continue;
        // A listed file that is not there yet (ListResourceFile listed it) is made here.
        const bool bNew = !QFileInfo::exists(path);
        CXmlDomDoc resources;
        if (!(bNew ? resources.LoadXml(QString::fromLatin1(kEmptyResourceFile)) : resources.Load(path)))
            continue;
        // A new file without an entry would hold no scope, which its DTD does not allow.
        if (AddResourceEntries(resources, tests, m_pPackage->GetLanguage()) && !resources.Save(path))
            failed.append(path);
        else if (QFileInfo::exists(path))
            written.append(path);
    }
    return written;
}

void CLektoDoc::NoteTextReferences(CSmil& smil, QSet<QString>& texts, SMediaCount& media)
{
    const QString folder = GetFolderPart(smil.GetPath());
    for (const CXmlNode& par : smil.ElementsNamed("par"))
    {
        ++media.nPars;
        const CXmlNode text = smil.FirstChildElement(par, "text");
        if (text)
        {
            ++media.nParsWithText;
            QString file;
            QString fragment;
            SplitFragment(NormalizeSeparators(smil.GetAttribute(text, QStringLiteral("src"))), file,
                          fragment);
            const QString path = CDTBook3Package::ResolveInsideFolder(folder, file);
            if (!path.isEmpty())
                texts.insert(path);
        }
        if (smil.FirstChildElement(par, "audio"))
            media.bAudio = true;
    }
    // Audio that a par holds deeper (inside a link) counts too.
    if (!media.bAudio && !smil.ElementsNamed("audio").empty())
        media.bAudio = true;
}

namespace
{

// The Z39.86 media type of a file of the book by its extension; empty for a kind the book does not list.
QString BookFileMediaType(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    static const struct
    {
        const char* extension;
        const char* mediaType;
    } types[] = {
        {"html", "application/xhtml+xml"},
        {"htm", "application/xhtml+xml"},
        {"xhtml", "application/xhtml+xml"},
        {"xml", "text/xml"},
        {"css", "text/css"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
    };
    for (const auto& type : types)
        if (extension == QLatin1String(type.extension))
            return QString::fromLatin1(type.mediaType);
    return QString();
}

// The stylesheets and images an XHTML text file links to inside the folder, as existing paths.
QStringList LinkedFiles(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression link(
        QStringLiteral(R"re(<(?:link\b[^>]*\bhref|img\b[^>]*\bsrc)\s*=\s*(?:"([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList files;
    const QString base = GetFolderPart(path);
    for (auto it = link.globalMatch(text); it.hasNext();)
    {
        const QRegularExpressionMatch match = it.next();
        QString href = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        href = href.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
        if (href.isEmpty() || IsAddress(href))
            continue;
        // Only a file that is there, inside the text's folder (which lies in the book folder), belongs to
        // the book.
        const QString resolved = CDTBook3Package::ResolveInsideFolder(base, NormalizeSeparators(href));
        if (resolved.isEmpty() || !QFileInfo(resolved).isFile())
            continue;
        files.append(resolved);
    }
    return files;
}

} // namespace

void CLektoDoc::ListConvertedBookFiles(const QSet<QString>& texts, const SMediaCount& media,
                                       const SDaisy2Text* converted)
{
    if (!m_pPackage)
        return;
    CDTBook3Package& package = *m_pPackage;
    // The package is a file of its own book.
    if (package.GetItemIdByHref(GetFileNamePart(package.GetPath())).isEmpty())
        package.AddManifestItem(package.MakeUniqueId(QStringLiteral("opf")),
                                GetFileNamePart(package.GetPath()), QStringLiteral("text/xml"));
    // The text stays the XHTML it is (the program shows it through a dtbook view, never written), listed
    // as XHTML with the stylesheets and images it links to.
    QStringList files(texts.begin(), texts.end());
    files.sort();
    QStringList linked;
    for (const QString& file : files)
        if (BookFileMediaType(file) == QLatin1String("application/xhtml+xml"))
            linked += LinkedFiles(file);
    // A converted text is written after the package: it is listed before it is there, with the images it
    // shows; the XHTML files it was made from are no files of the book any more.
    const QString convertedText = converted && converted->pText ? converted->pText->GetPath() : QString();
    if (converted)
    {
        linked += converted->images;
        for (const QString& source : converted->sources)
        {
            const QString id = package.GetItemIdByHref(package.GetRelativePath(source));
            CXmlNode item;
            if (!id.isEmpty() &&
                package.SelectSingleNode(
                    QStringLiteral("//manifest/item[@id=") + XPathLiteral(id) + QStringLiteral("]"), item))
                package.RemoveNode(item);
        }
    }
    const bool b2005 = IsZ3986Of2005(package);
    for (const QString& file : files + linked)
    {
        QString mediaType = BookFileMediaType(file);
        // The text a SMIL file shows is a dtbook, which a 2005 manifest lists under its own type.
        if (b2005 && mediaType == QLatin1String("text/xml"))
            mediaType = QStringLiteral("application/x-dtbook+xml");
        const QString href = package.GetRelativePath(file);
        if (mediaType.isEmpty() ||
            (!QFileInfo(file).isFile() && QDir::cleanPath(file) != QDir::cleanPath(convertedText)) ||
            !package.GetItemIdByHref(href).isEmpty())
            continue;
        const QString prefix = mediaType.startsWith(QLatin1String("image/")) ? QStringLiteral("img")
                               : mediaType == QLatin1String("text/css")      ? QStringLiteral("css")
                                                                             : QStringLiteral("text");
        package.AddManifestItem(package.MakeUniqueId(prefix), href, mediaType);
    }
    // The book's type is what its pars hold.
    QString type;
    if (media.nParsWithText == 0)
        type = media.bAudio ? QStringLiteral("audioNCX") : QStringLiteral("textNCX");
    else if (!media.bAudio)
        type = QStringLiteral("textNCX");
    else
        type = media.nParsWithText == media.nPars ? QStringLiteral("audioFullText")
                                                  : QStringLiteral("audioPartText");
    package.SetMultimediaType(type);
}

bool CLektoDoc::SaveModified()
{
    return true;
}

// ---- The framework's close step ---------------------------------------------------------------------------

bool CLektoDoc::IsEmptyBook() const
{
    if (!m_pSmil || m_spine.size() > 1)
        return false;
    // What a par holds may lie in a seq of its own (several clips of one par). The walk stops at the first
    // par that holds something: a book made from a text has a hundred thousand of them.
    for (CXmlNode node = m_pSmil->GetDocumentElement(); node; node = m_pSmil->GetNextElement(node))
        if (m_pSmil->IsElementNamed(node, "par") &&
            (m_pSmil->HasElementBelow(node, "audio") || m_pSmil->HasElementBelow(node, "text") ||
             m_pSmil->HasElementBelow(node, "img")))
            return false;
    return true;
}

QSet<QString> CLektoDoc::ElementsWaitingForAudio() const
{
    QSet<QString> out;
    const auto collect = [&out](const CSmil& smil)
    {
        const QString file = GetFileNamePart(smil.GetPath()) + QLatin1Char('#');
        for (const CXmlNode& element : smil.ElementsLeftOutOnSave())
        {
            const CXmlNode end = smil.GetFollowingElement(element);
            for (CXmlNode x = element; x && x != end; x = smil.GetNextElement(x))
                if (const QString id = smil.GetAttribute(x, QStringLiteral("id")); !id.isEmpty())
                    out.insert(file + id);
        }
    };
    if (m_pSmil)
        collect(*m_pSmil);
    for (const auto& kept : m_keptSmil)
        if (kept)
            collect(*kept);
    return out;
}

bool CLektoDoc::HasUnsavedChanges() const
{
    // A book that holds nothing yet cannot be saved, so closing it has nothing to ask.
    if (IsEmptyBook())
        return false;
    if (IsModified() || (m_pPackage && m_pPackage->IsModified()) || (m_pSmil && m_pSmil->IsModified()) ||
        (m_pText && m_pText->IsModified() && !m_pText->IsHtmlView()) || (m_pNcx && m_pNcx->IsModified()) ||
        (m_pDistInfo && m_pDistInfo->IsModified()) || !m_keptSmil.empty())
        return true;
    return m_bHasAudio && m_nMainBuffer >= 0 && theAudioCtl.IsBufferModified(m_nMainBuffer);
}

bool CLektoDoc::WantsChangesSaved()
{
    if (ThePrompt().CanAsk())
        return ThePrompt().Ask(
                   QStringLiteral("You have made changes to one of the files associated with this "
                                  "book. Do you want these changes saved?"),
                   EPromptButtons::YesNo, EPromptIcon::Question) == EPromptAnswer::Yes;
    // Nobody can answer (the system is ending the program). A Z39.86 book is saved as it stands, which asks
    // nothing; a locked book and a DAISY 2 book, whose save would convert it for good, keep their files
    // untouched and the changes are dropped, which is said on stderr.
    if (!m_bLocked && m_nFileKind != kFileKindNcc)
    {
        TraceLog(QStringLiteral("Saving the changes without a question: nobody can answer.\n"));
        return true;
    }
    ThePrompt().Ask(QStringLiteral("The changes to \"") + GetBookTitle() +
                        QStringLiteral("\" were not saved: the program was ended with no one to answer, and "
                                       "saving this book needs an answer."),
                    EPromptButtons::Ok, EPromptIcon::Warning);
    return false;
}

void CLektoDoc::OnCloseDocument()
{
    if (!m_bClosing)
    {
        TraceLog(QStringLiteral("Closing document.\n"));
        if (m_bAlive)
        {
            CDocWaitCursor wait;
            TheDocSpeech().Stop();
            m_strSpeechText.clear();
            if (m_pPackage)
                TheDocApplication().AddToRecentFileList(GetBookFilePath());
        }
        if (!m_clips.IsEmpty())
            theAudioCtl.StopClip(m_clips.GetAt(0));
        UpdateAllViews(nullptr, kHintStop);
        const QString cueItem =
            QStringLiteral("%1vx.res#//*[@id='closing_book']").arg(TheAppCore().GetProgramFolder());
        std::unique_ptr<CDtbResource> cue;
        if (m_bComplete)
        {
            UpdateLastMark();
            m_bComplete = false;
            m_nOpenViews = 0;
            for (CDocView* view : std::vector<CDocView*>(m_views))
                m_nOpenViews |= view->GetOpenViewBit();
            UpdateAllViews(nullptr, kHintClosing);
            WriteSetting(kViews, m_nOpenViews);
            if (TheAppCore().m_nPendingNavigation == 0 && m_bAlive)
            {
                cue = GetResource(cueItem);
                if (cue)
                {
                    cue->m_audio.m_nBuffer = m_nCueBuffer;
                    if (theAudioCtl.LoadClip(&cue->m_audio))
                        theAudioCtl.PlayClip(&cue->m_audio, 0);
                }
            }
            TraceLog(QStringLiteral("Closing ") + GetBookTitle() + QStringLiteral(".\n"));
            if (HasUnsavedChanges() && m_bWritable && WantsChangesSaved())
            {
                const bool bLocked = m_bLocked;
                if (!OnSave())
                {
                    // The user asked for the changes to be kept: the book stays open with them.
                    if (bLocked)
                        ThePrompt().Ask(QStringLiteral("The book is locked, so the changes were not saved. "
                                                       "Unlock the book to save them, or close it again and "
                                                       "answer No to drop them."),
                                        EPromptButtons::Ok, EPromptIcon::Warning);
                    m_bComplete = true;
                    return;
                }
            }
        }
        if (m_bAlive && cue)
        {
            QElapsedTimer timer;
            timer.start();
            while (theAudioCtl.IsPlaying(m_nCueBuffer) && timer.elapsed() < kMaxCueWaitMs)
                theAudioCtl.WaitStep();
            theAudioCtl.StopBuffer(m_nCueBuffer);
            cue.reset();
        }
    }
    m_bClosing = true;
    if (m_bClosed)
        return;
    if (theAudioCtl.IsBufferBusy(-1))
        return;
    theAudioCtl.CloseBuffer(m_nMainBuffer);
    m_nMainBuffer = -1;
    m_views.clear();
    m_bClosed = true;
    TheDocApplication().OnDocumentClosed(*this);
    TraceLog(QStringLiteral("Document closed.\n"));
}

// ---- The project file -------------------------------------------------------------------------------------

QString CLektoDoc::GetProjectFilePath() const
{
    if (!m_pPackage)
        return QString();
    QString path = m_pPackage->GetPath();
    RemoveExtension(path);
    return path + QStringLiteral(".vxp");
}

bool CLektoDoc::WriteProjectFile()
{
    if (!m_pPackage)
        return true;
    const QString path = GetProjectFilePath();
    CIniFile file;
    file.Load(path);
    m_buildInfo.WriteTo(file);
    // The sections' keys go first, so stale ids do not label later pages.
    file.ClearSection(kPagesSection);
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        const CPagePoint* page = m_pageMap.GetAt(i);
        if (page->m_bAutoNumber || !IsProjectKey(page->m_bstrId))
            continue;
        file.SetString(
            kPagesSection, page->m_bstrId,
            QStringLiteral("%1 %2 %3")
                .arg(page->m_nValue)
                .arg(EscapeField(page->m_label.m_bstrText),
                     EscapeField(page->m_bstrType.isEmpty() ? QStringLiteral("normal") : page->m_bstrType)
                         .replace(QLatin1Char(' '), QStringLiteral("%20"))));
    }
    for (const QString& section : file.GetSectionNames())
        if (section.startsWith(kListSectionPrefix, Qt::CaseInsensitive))
            file.ClearSection(section);
    for (const CNavList& list : m_navLists)
    {
        if (!IsProjectKey(list.m_bstrId))
            continue;
        for (const CNavTarget& target : list)
            if (IsProjectKey(target.m_bstrId))
                file.SetString(
                    kListSectionPrefix + list.m_bstrId, target.m_bstrId,
                    QStringLiteral("%1 %2").arg(target.m_nValue).arg(EscapeField(target.m_label.m_bstrText)));
    }
    return file.Save(path);
}

void CLektoDoc::ReadProjectFile()
{
    if (!m_pPackage)
        return;
    const QString path = GetProjectFilePath();
    if (FileExists(path) != 1)
        return;
    CIniFile file;
    if (!file.Load(path))
        return;
    m_buildInfo.ReadFrom(file);
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        CPagePoint* page = m_pageMap.GetAt(i);
        if (!IsProjectKey(page->m_bstrId))
            continue;
        const QString value = file.GetString(kPagesSection, page->m_bstrId);
        if (value.isEmpty())
            continue;
        const SProjectValue fields = ParseValue(value, true);
        page->m_bstrType = fields.strType;
        page->m_label.m_bstrText = fields.strLabel;
        page->m_nValue = fields.nNumber;
        page->m_bAutoNumber = 0;
    }
    for (CNavList& list : m_navLists)
    {
        if (!IsProjectKey(list.m_bstrId))
            continue;
        for (CNavTarget& target : list)
        {
            if (!IsProjectKey(target.m_bstrId))
                continue;
            const QString value = file.GetString(kListSectionPrefix + list.m_bstrId, target.m_bstrId);
            if (value.isEmpty())
                continue;
            const SProjectValue fields = ParseValue(value, false);
            target.m_label.m_bstrText = fields.strLabel;
            target.m_nValue = fields.nNumber;
        }
    }
}

// ---- The manifest's audio files ---------------------------------------------------------------------------

void CLektoDoc::AddAudioToManifest(const QString& path)
{
    if (path.isEmpty())
        return;
    m_bHasAudio = true;
    const QString name = GetFileNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Without an extension the format is unknown: no media type to list it under.
    if (!m_pPackage || dot < 0)
        return;
    const QString extension = name.mid(dot + 1);
    m_pPackage->SetAudioFormat(extension);
    const QString href = m_pPackage->GetRelativePath(path);
    if (!m_pPackage->GetItemIdByHref(href).isEmpty())
        return;
    m_pPackage->AddManifestItem(m_pPackage->MakeUniqueId(QStringLiteral("audio")), href,
                                AudioMediaType(extension));
}

// ---- Send to Parlox ---------------------------------------------------------------------------------------

void CLektoDoc::OnSendToDevice()
{
    // No transfer component: nothing to hand the book to.
}

void CLektoDoc::OnUpdateSendToDevice(SCmdState& state) const
{
    state.bEnabled = false;
}
