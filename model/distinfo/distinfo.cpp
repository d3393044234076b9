/*
 * Reads the books of a medium from an XML file and edits the tree that describes them. Load fills
 * the two lists; the writers look a book up by uid on each call and change only the tree, so the
 * lists do not follow an edit. Media numbers travel as "x:y" text, split and joined by one pair of
 * helpers. Calls build on each other: AddBook makes the element, SetTotalMedia then sets y and
 * makes the "distMap", and after that SetCurrentMedia, SetMediaRef and SetChangeMessage have the
 * total they check against or write.
 */
#include "model/distinfo/distinfo.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "model/smil/audiomarks.h"
#include "model/xml/xpathtext.h"

#include <QDir>
#include <QUrl>

namespace
{
const QString kBook = QStringLiteral("book");
const QString kUid = QStringLiteral("uid");
const QString kPkgRef = QStringLiteral("pkgRef");
const QString kMedia = QStringLiteral("media");
const QString kMediaRef = QStringLiteral("mediaRef");
const QString kDistMap = QStringLiteral("distMap");
const QString kSmilRef = QStringLiteral("smilRef");
const QString kFile = QStringLiteral("file");
const QString kChangeMsg = QStringLiteral("changeMsg");

// "x:y" of a media value: split at the first ':', each side read as a decimal number (0 for anything
// else); an empty value or one without ':' gives 0 and 0.
void SplitMedia(const QString& value, int& current, int& total)
{
    // Both results are set before the early return, so the caller's variables hold 0 even when
    // there is no ':'.
    current = 0;
    total = 0;
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    // "2:5" has its colon at index 1: left(1) gives "2" and mid(2) gives "5".
    current = StringToLong(value.left(colon));
    total = StringToLong(value.mid(colon + 1));
}

// The inverse of SplitMedia: 2 and 5 give "2:5". FindChangeMessage compares this text literally
// with "mediaRef", so writers and lookups must build it the same way.
QString MediaText(int current, int total)
{
    return QStringLiteral("%1:%2").arg(current).arg(total);
}

// The refusals of the media writers are shown and logged only while tracing.
void ReportWhileTracing(const QString& text, bool bLog)
{
    if (!g_bTrace)
        return;
    if (bLog)
        theLog << text;
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
}

QString RangeError(int current, int total)
{
    return QStringLiteral("Error, the current value of %1 cannot exceed the total media unit value of %2.\n")
        .arg(current)
        .arg(total);
}
} // namespace

CDistInfo::CDistInfo()
{
    SetSelectionLanguage(1);
    LoadTemplate(kDistInfoTemplateId);
}

CDistInfo::~CDistInfo()
{
    // The message buffer is given back unless the document closed it already (ids are never reused).
    CAudioMarks* audio = TheAudioMarks();
    if (audio && m_nMessageBuffer >= 0 && audio->HasBuffer(m_nMessageBuffer))
        audio->CloseBuffer(m_nMessageBuffer);
}

int CDistInfo::Load(const QString& path, int flags)
{
    if (!HasDocument())
        return 0;
    // Cleared before the file is read, so a failed load cannot leave the books of the previous
    // medium in the lists.
    m_arrPackagePaths.clear();
    m_items.clear();
    // Validated against the bundled DTD; an invalid file reads as no books.
    if (!CXmlDomDoc::Load(path, flags | kXmlLoadValidate | kXmlLoadResolveExternals))
        return 0;
    // Folder and address test use GetPath() after the base class has loaded, not the argument.
    const QString folder = GetFolderPart(GetPath());
    const bool bRemote = IsAddress(GetPath());
    CXmlNodeList books;
    SelectNodes(QStringLiteral("//book"), books);
    for (const CXmlNode& book : books)
    {
        QString pkgRef = NormalizeSeparators(GetAttribute(book, kPkgRef));
        if (bRemote)
        {
            // A distribution on a server names packages on servers: a reference is resolved against the
            // distInfo's address, and one that would lead anywhere else (a local file) leaves its book out.
            const QUrl resolved = QUrl(GetPath()).resolved(QUrl(pkgRef));
            const QString scheme = resolved.scheme().toLower();
            // The empty test is needed besides the scheme test: an empty reference resolves to the
            // address of the distInfo itself and would pass as http. A relative reference takes
            // over the scheme of that address, while one with its own scheme keeps it and is
            // judged by it.
            if (pkgRef.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            {
                if (g_bTrace)
                    theLog << "Book " << GetAttribute(book, kUid) << " of " << GetPath()
                           << " left out: its package reference \"" << pkgRef << "\" is no address.\n";
                continue;
            }
            pkgRef = resolved.toString();
        }
        // A relative path names a file of this medium, never one of the working folder.
        else if (!IsAddress(pkgRef) && !QDir::isAbsolutePath(pkgRef))
            pkgRef = folder + pkgRef;
        // Record and path are appended together, after the last test that can skip a book, so one
        // index means the same book in both lists.
        CDistInfoItem item;
        item.m_bstrUid = GetAttribute(book, kUid);
        item.m_bstrPkgRef = pkgRef;
        SplitMedia(GetAttribute(book, kMedia), item.m_nCurrentMedia, item.m_nTotalMedia);
        m_items.append(item);
        m_arrPackagePaths.append(pkgRef);
    }
    return static_cast<int>(m_arrPackagePaths.size());
}

CXmlNode CDistInfo::FindBook(const QString& uid)
{
    CXmlNode book;
    // XPathLiteral quotes the uid, so a quotation mark inside it cannot end the expression early.
    // An empty uid gives a null node instead of matching a book whose attribute is empty.
    if (!uid.isEmpty())
        SelectSingleNode(QStringLiteral("//book[@uid=%1]").arg(XPathLiteral(uid)), book);
    return book;
}

int CDistInfo::AddBook(const QString& uid, const QString& pkgRef)
{
    if (uid.isEmpty() || pkgRef.isEmpty())
        return 0;
    CXmlNode root;
    if (!SelectSingleNode(QStringLiteral("distInfo"), root))
        return 0;
    // Looked up before it is created, so a second call with the same uid changes the package path
    // and adds no second element.
    CXmlNode book = FindBook(uid);
    if (!book)
        book = InsertChildNode(root, kBook);
    if (!book)
        return 0;
    SetAttribute(book, kUid, uid);
    SetAttribute(book, kPkgRef, pkgRef);
    // Both attributes are read back, so the result tells what the tree holds and not merely that
    // the writes were tried.
    return GetAttribute(book, kUid) == uid && GetAttribute(book, kPkgRef) == pkgRef ? 1 : 0;
}

int CDistInfo::GetCurrentMedia(const QString& uid)
{
    int current = 0;
    int total = 0;
    // An unknown uid needs no test of its own: the null node leads to an empty value, which splits
    // into 0 and 0.
    SplitMedia(GetAttribute(FindBook(uid), kMedia), current, total);
    return current;
}

int CDistInfo::GetTotalMedia(const QString& uid)
{
    int current = 0;
    int total = 0;
    SplitMedia(GetAttribute(FindBook(uid), kMedia), current, total);
    return total;
}

void CDistInfo::SetCurrentMedia(const QString& uid, int current)
{
    // A book without "media" has a total of 0, so a current medium of 1 is refused until
    // SetTotalMedia has run. With a total of 5, a current of 3 writes "3:5".
    const int total = GetTotalMedia(uid);
    if (current > total)
    {
        ReportWhileTracing(RangeError(current, total), true);
        return;
    }
    CXmlNode book = FindBook(uid);
    if (book)
        SetAttribute(book, kMedia, MediaText(current, total));
}

void CDistInfo::SetTotalMedia(const QString& uid, int total)
{
    // The current medium is kept and limits the new total: at "3:5" a total of 2 is refused, so
    // the current number has to be lowered first.
    const int current = GetCurrentMedia(uid);
    if (total < current)
    {
        ReportWhileTracing(RangeError(current, total), true);
        return;
    }
    CXmlNode book = FindBook(uid);
    if (!book)
        return;
    // Must come before the loop below: SetMediaRef reads the total back from this attribute.
    SetAttribute(book, kMedia, MediaText(current, total));
    CXmlNode distMap;
    if (!SelectSingleNode(kDistMap, distMap, book))
    {
        // Before any change message: a book holds its map first.
        CXmlNode firstMessage;
        SelectSingleNode(kChangeMsg, firstMessage, book);
        distMap = InsertChildNode(book, kDistMap, nullptr, firstMessage);
        if (!distMap)
            return;
    }
    CXmlNodeList refs;
    SelectNodes(kSmilRef, refs, distMap);
    for (const CXmlNode& ref : refs)
    {
        // Writing a placement back to itself renews its total: with a new total of 5, "2:3"
        // becomes "2:5". The entry already exists under this file name, so nothing is added during
        // the walk. For an empty name GetMediaRef gives -1, but SetMediaRef returns before writing
        // it.
        const QString file = GetAttribute(ref, kFile);
        SetMediaRef(uid, file, GetMediaRef(uid, file));
    }
}

int CDistInfo::GetMediaRef(const QString& uid, const QString& file)
{
    if (uid.isEmpty() || file.isEmpty())
        return -1;
    CXmlNode book = FindBook(uid);
    CXmlNode ref;
    if (!book ||
        !SelectSingleNode(QStringLiteral("distMap/smilRef[@file=%1]").arg(XPathLiteral(file)), ref, book))
        return 0;
    int current = 0;
    int total = 0;
    // Only x is returned; y repeats the book's total as it was when the entry was written.
    SplitMedia(GetAttribute(ref, kMediaRef), current, total);
    return current;
}

void CDistInfo::SetMediaRef(const QString& uid, const QString& file, int media)
{
    if (uid.isEmpty() || file.isEmpty())
        return;
    CXmlNode book = FindBook(uid);
    if (!book)
        return;
    CXmlNode ref;
    if (!SelectSingleNode(QStringLiteral("distMap/smilRef[@file=%1]").arg(XPathLiteral(file)), ref, book))
    {
        CXmlNode distMap;
        if (!SelectSingleNode(kDistMap, distMap, book))
            return;
        ref = InsertChildNode(distMap, kSmilRef);
        if (!ref)
            return;
    }
    // The caller gives x alone; y comes from the book, which keeps the entries in step with its
    // "media".
    SetAttribute(ref, kMediaRef, MediaText(media, GetTotalMedia(uid)));
    // Needed for a new entry, since both lookups find it by this attribute.
    SetAttribute(ref, kFile, file);
}

CXmlNode CDistInfo::FindChangeMessage(const CXmlNode& book, int media, int total, QString* expression)
{
    // A message is keyed by both numbers: medium 2 of 3 is looked up as "2:3", so the total must
    // be the one the message was written with.
    const QString xpath =
        QStringLiteral("child::changeMsg[@mediaRef=%1]").arg(XPathLiteral(MediaText(media, total)));
    // Filled in before the search, so the caller can name the expression in its error when nothing
    // is found.
    if (expression)
        *expression = xpath;
    CXmlNode message;
    if (book)
        SelectSingleNode(xpath, message, book);
    return message;
}

void CDistInfo::SetChangeMessage(const QString& uid, int media, const QString& text, const AUDIOINFO* clip)
{
    if (g_bTrace)
    {
        theLog << "Setting change message.\n";
        if (!uid.isEmpty())
            theLog << "UID: " << uid << "\n";
    }
    // Null and empty differ here: a null text stops the call, while an empty one goes on, so a
    // message can be made with a clip alone.
    if (!HasDocument() || text.isNull())
        return;
    const int total = GetTotalMedia(uid);
    CXmlNode book = FindBook(uid);
    if (!book)
    {
        ReportWhileTracing(QStringLiteral("Error, failed to find book node.:"), false);
        return;
    }
    // A message for the same medium is reused, so a second call replaces its text or clip. An
    // empty text or a null clip leaves the earlier one in place.
    CXmlNode message = FindChangeMessage(book, media, total);
    if (!message)
        message = InsertChildNode(book, kChangeMsg);
    if (!message)
    {
        ReportWhileTracing(QStringLiteral("Error, failed to find or create changeMsg node."), false);
        return;
    }
    SetAttribute(message, kMediaRef, MediaText(media, total));
    if (!text.isEmpty())
    {
        CXmlNode textNode;
        // The text comes before the audio of a message.
        if (!SelectSingleNode(QStringLiteral("text"), textNode, message))
            textNode =
                InsertChildNode(message, QStringLiteral("text"), nullptr, GetFirstChildElement(message));
        if (textNode)
        {
            SetNodeText(textNode, text);
            SetModified(true);
        }
    }
    if (clip)
    {
        CXmlNode audio;
        if (!SelectSingleNode(QStringLiteral("audio"), audio, message))
            audio = InsertChildNode(message, QStringLiteral("audio"));
        if (audio)
        {
            // Comes before the clean-up below, which has to catch the attributes written here.
            SetAudioClip(audio, *clip);
            // The working attributes of a clip are not part of a distInfo file.
            RemoveAttributesEverywhere(CBstrArray{QStringLiteral("dur"), QStringLiteral("startTime")});
        }
    }
}

AUDIOINFO CDistInfo::GetChangeMessage(const QString& uid, int media)
{
    AUDIOINFO clip;
    if (uid.isEmpty())
        return clip;
    const int total = GetTotalMedia(uid);
    CXmlNode book = FindBook(uid);
    // Starts as the book's expression and is replaced once the book is found, so the error names
    // the step that failed. Unlike the writers, this prompt appears without tracing too.
    QString expression = QStringLiteral("//book[@uid=%1]").arg(XPathLiteral(uid));
    CXmlNode message;
    if (book)
        message = FindChangeMessage(book, media, total, &expression);
    if (!message)
    {
        ThePrompt().Ask(QStringLiteral("Error, failed to find node %1.\n").arg(expression),
                        EPromptButtons::Ok, EPromptIcon::Error);
        return clip;
    }
    CXmlNode audio;
    // A message without audio is no error: the clip goes back with its defaults.
    if (SelectSingleNode(QStringLiteral("child::audio"), audio, message))
        GetAudioClip(audio, clip);
    return clip;
}

QString CDistInfo::GetChangeMessageText(const QString&, int)
{
    return QString();
}

int CDistInfo::PlayChangeMessage(const QString&, const AUDIOINFO& clipIn)
{
    CAudioMarks* audio = TheAudioMarks();
    // A clip without length is dropped before a buffer is made for it.
    if (!audio || clipIn.GetDuration() <= 0)
        return 0;
    // One buffer serves every message of this object; a new one only when the document closed it.
    if (m_nMessageBuffer < 0 || !audio->HasBuffer(m_nMessageBuffer))
        m_nMessageBuffer = audio->CreateBuffer();
    if (m_nMessageBuffer < 0)
        return 0;
    // A copy, because the caller's clip is const and the buffer number and media type are set
    // here.
    AUDIOINFO clip = clipIn;
    clip.m_nBuffer = m_nMessageBuffer;
    if (clip.m_bstrSrc.contains(QLatin1String(".3gp")))
        clip.m_bstrMediaType = QStringLiteral("audio/3gpp");
    // Playback starts only when the clip loaded; the result is 0 either way.
    if (audio->LoadClip(&clip))
        audio->PlayClip(&clip, 0);
    return 0;
}
