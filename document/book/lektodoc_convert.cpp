// The text of a DAISY 2.02 book saved as a Z39.86 book: its XHTML files become one dtbook text, to which
// the SMIL files then point.
#include "document/book/lektodoc.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/nav/pagepoint.h"
#include "model/records/customtest.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <string_view>

namespace
{

// A DAISY 2.02 navigation file: a SMIL text pointing at it names a heading, not text of the book.
bool IsNccFile(const QString& path)
{
    const QString name = GetFileNamePart(path).toLower();
    return name == QLatin1String("ncc.html") || name == QLatin1String("ncc.htm");
}

bool IsXhtmlFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm") || suffix == QLatin1String("xhtml");
}

// Calls a function for every element of a document, in document order.
template <typename F>
void ForEachElement(CXmlDomDoc& doc, F&& function)
{
    for (CXmlNode node = doc.GetDocumentElement(); node; node = doc.GetNextElement(node))
        function(node);
}

// The ids of a document's elements.
QSet<QString> IdsOf(CXmlDomDoc& doc)
{
    QSet<QString> ids;
    ForEachElement(doc,
                   [&](const CXmlNode& node)
                   {
                       const QString id = doc.GetAttribute(node, QStringLiteral("id"));
                       if (!id.isEmpty())
                           ids.insert(id);
                   });
    return ids;
}

QString JoinFragment(const QString& file, const QString& id)
{
    return id.isEmpty() ? file : file + QLatin1Char('#') + id;
}

// The matter of a text's book of a name; made (last in the book) when bMake and there is none.
CXmlNode MatterOf(CXmlDomDoc& doc, const char* name, bool bMake)
{
    CXmlNode book = doc.FirstChildElement(doc.GetDocumentElement(), "book");
    CXmlNode matter = book ? doc.FirstChildElement(book, name) : CXmlNode();
    if (!matter && book && bMake)
    {
        // The rearmatter stays last.
        const CXmlNode rear = std::string_view(name) == "rearmatter" ? CXmlNode()
                                                                       : doc.FirstChildElement(book, "rearmatter");
        matter = doc.InsertChildNode(book, QLatin1String(name), nullptr, rear, doc.GetNamespaceUri(book));
    }
    return matter;
}

} // namespace

void CLektoDoc::AppendDaisy2Text(SDaisy2Text& converted, CBookText& text, const QString& source)
{
    CBookText& into = *converted.pText;
    const QSet<QString> ids = IdsOf(into);
    QSet<QString> own = IdsOf(text);
    // An id the text before has already is renamed, and the SMIL files' references to it follow.
    ForEachElement(text,
                   [&](const CXmlNode& node)
                   {
                       const QString id = text.GetAttribute(node, QStringLiteral("id"));
                       if (id.isEmpty() || !ids.contains(id))
                           return;
                       QString renamed;
                       for (int n = 2; renamed.isEmpty() || ids.contains(renamed) || own.contains(renamed); ++n)
                           renamed = id + QLatin1Char('_') + QString::number(n);
                       text.SetAttribute(node, QStringLiteral("id"), renamed);
                       own.insert(renamed);
                       converted.renamed.insert(source + QLatin1Char('#') + id, renamed);
                   });
    // The file's own title is no part of the book: its body and rear matter follow the text before.
    for (const char* name : {"bodymatter", "rearmatter"})
    {
        const CXmlNode from = MatterOf(text, name, false);
        if (!from || !text.GetFirstChild(from))
            continue;
        const CXmlNode to = MatterOf(into, name, true);
        if (!to)
            continue;
        for (CXmlNode child = text.GetFirstChild(from); child; child = text.GetNextSibling(child))
        {
            const CXmlNode copy = into.ImportNode(text, child);
            if (copy)
                into.InsertBefore(to, copy);
        }
    }
}

std::unique_ptr<CLektoDoc::SDaisy2Text> CLektoDoc::MakeDaisy2Text(QString& failure)
{
    failure.clear();
    // The XHTML files the SMIL files point at, in reading order, with the ids of each that they name, and
    // the text each par shows (for the pages, which point at pars or at their text elements).
    QStringList sources;
    QHash<QString, QStringList> referenced;
    QHash<QString, QString> parTexts;
    std::unique_ptr<CSmil> other;
    const int current = m_pSmil ? FindSpineEntry(m_pSmil->GetPath()) : -1;
    for (int i = 0; i < m_spine.size(); ++i)
    {
        // Every file of the book becomes a Z39.86 file at this save: one that cannot be read would leave the
        // book half converted, so nothing is written.
        CSmil* smil = SpineSmil(i, current, other);
        if (!smil)
        {
            failure = QStringLiteral("The book was not saved: its SMIL file \"%1\" cannot be read.")
                          .arg(m_spine.at(i).m_strHref);
            return nullptr;
        }
        const QString folder = GetFolderPart(smil->GetPath());
        const QString smilPath = QDir::cleanPath(smil->GetPath());
        for (const CXmlNode& text : smil->ElementsNamed("text"))
        {
            QString file;
            QString fragment;
            SplitFragment(NormalizeSeparators(smil->GetAttribute(text, QStringLiteral("src"))), file, fragment);
            const QString source = QDir::cleanPath(CDTBook3Package::ResolveInsideFolder(folder, file));
            if (file.isEmpty() || source.isEmpty() || IsNccFile(source) || !IsXhtmlFile(source))
                continue;
            if (!referenced.contains(source))
                sources.append(source);
            referenced[source].append(fragment);
            // A page of the NCC points at the par or at the par's text element.
            for (const QString& id : {smil->GetAttribute(smil->GetParentElement(text), QStringLiteral("id")),
                                      smil->GetAttribute(text, QStringLiteral("id"))})
                if (!id.isEmpty())
                    parTexts.insert(smilPath + QLatin1Char('#') + id, source + QLatin1Char('#') + fragment);
        }
    }
    if (sources.isEmpty())
        return nullptr;

    auto converted = std::make_unique<SDaisy2Text>();
    for (const QString& source : sources)
    {
        TraceLog(QStringLiteral("Converting the text \"") + source + QStringLiteral("\" to dtbook.\n"));
        auto text = std::make_unique<CBookText>();
        if (!text->ImportHtml(source))
        {
            failure = FormatMessageById(kMsgHtmlImportFailed, source) + text->GetImportFailure();
            return nullptr;
        }
        text->ReplaceSmilLinks();
        text->LiftLevels();
        text->AddMissingLevels();
        text->WrapLooseInline();
        if (!converted->pText)
            converted->pText = std::move(text);
        else
            AppendDaisy2Text(*converted, *text, source);
        converted->sources.append(source);
    }
    CBookText& book = *converted->pText;
    ForEachElement(book,
                   [&](const CXmlNode& node)
                   {
                       const QString id = book.GetAttribute(node, QStringLiteral("id"));
                       if (!id.isEmpty() && !converted->elements.contains(id))
                           converted->elements.insert(id, node);
                   });
    // Every element a SMIL file points at must be in the text: a book whose text and audio no longer meet
    // is not saved at all.
    for (const QString& source : sources)
        for (const QString& id : referenced.value(source))
            if (!id.isEmpty() && !converted->elements.contains(converted->NewId(source, id)))
            {
                failure = QStringLiteral("The book was not saved: its text cannot be converted to dtbook. The "
                                         "element \"%1\" of \"%2\", to which the book's SMIL files point, has "
                                         "no place in the converted text.")
                              .arg(id, QDir::toNativeSeparators(source));
                return nullptr;
            }

    // The import gives each image a producer's note of its alternative text; one that no SMIL file shows
    // would be a skippable note without audio, so it goes (the image keeps its alt).
    QSet<QString> shown;
    for (const QString& source : sources)
        for (const QString& id : referenced.value(source))
            shown.insert(converted->NewId(source, id));
    for (const CXmlNode& note : book.ElementsNamed("prodnote"))
        if (const QString id = book.GetAttribute(note, QStringLiteral("id")); id.isEmpty() || !shown.contains(id))
        {
            if (!id.isEmpty())
                converted->elements.remove(id);
            book.RemoveNode(note);
        }

    // The NCC's pages point at pars; the page marks those pars show become page numbers of the text.
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        const CPagePoint* page = m_pageMap.GetAt(i);
        QString file;
        QString fragment;
        SplitFragment(NormalizeSeparators(page->m_bstrContent), file, fragment);
        const QString smil = QDir::cleanPath(CDTBook3Package::ResolveInsideFolder(m_bstrBookFolder, file));
        QString source;
        QString id;
        SplitFragment(parTexts.value(smil + QLatin1Char('#') + fragment), source, id);
        if (source.isEmpty() || id.isEmpty())
            continue;
        const QString newId = converted->NewId(source, id);
        const CXmlNode number = book.MakePageNumber(converted->elements.value(newId), page->m_bstrType);
        if (number)
            converted->elements.insert(newId, number);
    }

    // The book's metadata, in the text's head as in the package.
    QList<std::pair<QString, QString>> metas{{QStringLiteral("dtb:uid"), m_bstrUid}};
    if (m_pPackage)
    {
        metas.append({QStringLiteral("dc:Title"), m_pPackage->GetTitle()});
        QStringList creators;
        QStringList roles;
        m_pPackage->GetCreators(creators, roles);
        for (const QString& creator : creators)
            metas.append({QStringLiteral("dc:Creator"), creator});
        for (const char* name : {"dc:Publisher", "dc:Date", "dc:Identifier", "dc:Language"})
            metas.append({QLatin1String(name), m_pPackage->GetDcElement(QLatin1String(name))});
    }
    book.SetHeadMetadata(GetBookTitle(), metas);

    // The images the text shows are files of the book.
    const QString textFolder = GetFolderPart(sources.first());
    for (const CXmlNode& img : book.ElementsNamed("img"))
    {
        const QString src = NormalizeSeparators(book.GetAttribute(img, QStringLiteral("src")));
        const QString path = IsAddress(src) ? QString() : CDTBook3Package::ResolveInsideFolder(textFolder, src);
        if (!path.isEmpty() && QFileInfo(path).isFile() && !converted->images.contains(path))
            converted->images.append(path);
    }
    // Links into the converted files become links inside the text.
    for (const CXmlNode& link : book.ElementsNamed("a"))
    {
        QString file;
        QString fragment;
        SplitFragment(NormalizeSeparators(book.GetAttribute(link, QStringLiteral("href"))), file, fragment);
        const QString target = file.isEmpty() || IsAddress(file)
                                   ? QString()
                                   : QDir::cleanPath(CDTBook3Package::ResolveInsideFolder(textFolder, file));
        if (target.isEmpty() || !converted->sources.contains(target))
            continue;
        if (fragment.isEmpty())
            book.RemoveAttribute(link, QStringLiteral("href"));
        else
            book.SetAttribute(link, QStringLiteral("href"), QLatin1Char('#') + converted->NewId(target, fragment));
    }

    // What the dtbook's DTD requires and the XHTML did not give (a doctitle, a level in the body, content
    // after a heading) is made, and links inside the text that lead nowhere lose their href.
    book.CompleteStructure(GetBookTitle());
    // Named after the first XHTML file; a file of that name that is there already is the user's to give.
    book.SetPath(CBookText::ImportedTextPath(sources.first()));
    book.SetModified(true);
    return converted;
}

QString CLektoDoc::SDaisy2Text::NewId(const QString& source, const QString& id) const
{
    return renamed.value(source + QLatin1Char('#') + id, id);
}

void CLektoDoc::RepointTextReferences(CSmil& smil, SDaisy2Text* converted)
{
    const QString folder = GetFolderPart(smil.GetPath());
    const QString textPath = converted && converted->pText ? converted->pText->GetPath() : QString();
    const QString textFolder = GetFolderPart(textPath);
    for (const CXmlNode& text : smil.ElementsNamed("text"))
    {
        QString file;
        QString fragment;
        SplitFragment(NormalizeSeparators(smil.GetAttribute(text, QStringLiteral("src"))), file, fragment);
        const QString source = QDir::cleanPath(CDTBook3Package::ResolveInsideFolder(folder, file));
        if (file.isEmpty() || source.isEmpty())
            continue;
        // The NCC is no text of a Z39.86 book: the par keeps its audio.
        if (IsNccFile(source))
        {
            smil.RemoveNode(text);
            continue;
        }
        if (!converted || !converted->sources.contains(source))
            continue;
        const QString id = converted->NewId(source, fragment);
        smil.SetAttribute(text, QStringLiteral("src"), JoinFragment(QDir(folder).relativeFilePath(textPath), id));
        // The text element points back at the first par that shows it.
        const QString parId = smil.GetAttribute(smil.GetParentElement(text), QStringLiteral("id"));
        const CXmlNode element = converted->elements.value(id);
        CBookText& book = *converted->pText;
        if (element && !parId.isEmpty() && !book.HasAttribute(element, QStringLiteral("smilref")))
            book.SetAttribute(element, QStringLiteral("smilref"),
                              QDir(textFolder).relativeFilePath(smil.GetPath()) + QLatin1Char('#') + parId);
    }
}

void CLektoDoc::PointReferencesAtPars(CSmil& smil)
{
    // The par around each element of the file that has an id and is no par or seq itself (a text or audio
    // element), in one pass.
    const QString kId = QStringLiteral("id");
    QHash<QString, CXmlNode> parOf;
    for (CXmlNode node = smil.GetDocumentElement(); node; node = smil.GetNextElement(node))
    {
        if (smil.IsElementNamed(node, "par") || smil.IsElementNamed(node, "seq"))
            continue;
        const QString id = smil.GetAttribute(node, kId);
        if (id.isEmpty())
            continue;
        CXmlNode par = smil.GetParentElement(node);
        while (par && !smil.IsElementNamed(par, "par"))
            par = smil.GetParentElement(par);
        if (par)
            parOf.insert(id, par);
    }
    if (parOf.isEmpty())
        return;
    const QString path = QDir::cleanPath(smil.GetPath());
    // A reference into this file that names an element inside a par names the par instead: a Z39.86
    // player, and the distribution build, go to pars and seqs.
    const auto repoint = [&](const QString& content) -> QString
    {
        QString file;
        QString fragment;
        SplitFragment(NormalizeSeparators(content), file, fragment);
        const auto found = parOf.constFind(fragment);
        if (found == parOf.cend() ||
            QDir::cleanPath(CDTBook3Package::ResolveInsideFolder(m_bstrBookFolder, file)) != path)
            return QString();
        // The reading gave every par an id.
        const QString parId = smil.GetAttribute(*found, kId);
        return parId.isEmpty() || parId == fragment ? QString() : JoinFragment(file, parId);
    };
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
        if (CPagePoint* page = m_pageMap.GetAt(i))
            if (const QString content = repoint(page->m_bstrContent); !content.isEmpty())
                page->m_bstrContent = content;
    bool bChanged = false;
    for (int i = 0; i < m_navMap.GetSize(); ++i)
        if (CNavPoint* point = m_navMap.GetNavPointAt(i); point && point->m_bInNcx)
            if (const QString content = repoint(point->m_bstrContent); !content.isEmpty())
            {
                point->m_bstrContent = content;
                bChanged = true;
            }
    if (bChanged)
        m_navMap.NoteChanged();
    for (int l = 0; l < m_navLists.GetSize(); ++l)
        for (int t = 0; t < m_navLists.ElementAt(l).GetSize(); ++t)
        {
            CNavTarget& target = m_navLists.ElementAt(l).ElementAt(t);
            if (const QString content = repoint(target.m_bstrContent); !content.isEmpty())
                target.m_bstrContent = content;
        }
}

void CLektoDoc::MarkPagePars(CSmil& smil)
{
    const QString path = QDir::cleanPath(smil.GetPath());
    const QString kClass = QStringLiteral("class");
    const QString kPageNum = QStringLiteral("pagenum");
    bool bMarked = false;
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        QString file;
        QString fragment;
        SplitFragment(NormalizeSeparators(m_pageMap.GetAt(i)->m_bstrContent), file, fragment);
        if (fragment.isEmpty() ||
            QDir::cleanPath(CDTBook3Package::ResolveInsideFolder(m_bstrBookFolder, file)) != path)
            continue;
        CXmlNode par = smil.FindElementByAttribute("id", fragment);
        while (par && !smil.IsElementNamed(par, "par"))
            par = smil.GetParentElement(par);
        if (!par)
            continue;
        if (smil.GetAttribute(par, kClass).isEmpty())
            smil.SetAttribute(par, kClass, kPageNum);
        if (smil.GetAttribute(par, kClass) != kPageNum)
            smil.SetAttribute(par, QStringLiteral("customTest"), kPageNum);
        bMarked = true;
    }
    if (!bMarked)
        return;
    CCustomTestList tests = smil.m_tests;
    if (tests.FindById(kPageNum) < 0)
    {
        CCustomTest test;
        test.SetTitle(QStringLiteral("Page Numbers"));
        test.SetId(kPageNum);
        test.SetDefaultState(1);
        tests.Add(test);
    }
    smil.WriteCustomTests(tests);
}

void CLektoDoc::AdoptDaisy2Text(std::unique_ptr<CBookText> text, const SDaisy2Text& converted)
{
    if (!text)
        return;
    const QString path = text->GetPath();
    const auto repoint = [&](TEXTINFO& info)
    {
        const QString source = QDir::cleanPath(info.m_bstrSrc);
        if (!converted.sources.contains(source))
            return;
        info.m_bstrId = converted.NewId(source, info.m_bstrId);
        info.m_bstrSrc = path;
    };
    repoint(m_currentText);
    for (int i = 0; i < m_texts.GetSize(); ++i)
        repoint(*m_texts.GetAt(i));
    m_pText = std::move(text);
    m_pText->SetCurrentNode(m_pText->FindNodeById(m_currentText.m_bstrId));
    UpdateAllViews(nullptr, kHintTextContent | kHintTextElement);
}

CSmil* CLektoDoc::SpineSmil(int index, int current, std::unique_ptr<CSmil>& other)
{
    const QString& path = m_spine.at(index).m_strHref;
    if (CSmil* held = index == current ? m_pSmil.get() : FindKeptSmil(path))
        return held;
    // A file the document does not hold is read on its own; it is not the document's to keep.
    if (!other)
        other = std::make_unique<CSmil>();
    return other->Open(path, 1) > 0 ? other.get() : nullptr;
}
