/*
 * Turns a mark into an XML element and back. Writing adds one child per field and then a note with
 * optional text and audio; reading walks the children and fills the matching fields, so their
 * order does not matter. Times pass through clock text in both directions, and an unreadable one
 * comes back as 0. The position inside the audio file is not written, so it is 0 in a mark that
 * was read.
 */
#include "model/nav/bookmarkxml.h"

#include "model/common/helpers.h"
#include "model/xml/bstrarray.h"
#include "model/xml/xmldomdoc.h"

namespace
{
// Notes this short carry no audio worth keeping.
constexpr int kMinNoteAudioMs = 100;

// An empty text still leaves its element behind, so a written mark has a child for each of its
// plain fields; it reads back as an empty string.
void AppendTextChild(CXmlDomDoc& doc, const CXmlNode& parent, const QString& name, const QString& text)
{
    const CXmlNode child = doc.InsertChildNode(parent, name);
    if (child && !text.isEmpty())
        doc.SetNodeText(child, text);
}

// Looks at direct children only and returns the first whose name matches without its prefix, or a
// null node.
CXmlNode ChildElement(const CXmlDomDoc& doc, const CXmlNode& parent, const QString& name)
{
    for (CXmlNode child = doc.GetFirstChild(parent); child; child = doc.GetNextSibling(child))
        if (doc.GetNodeType(child) == EXmlNodeType::Element && doc.GetLocalName(child) == name)
            return child;
    return CXmlNode();
}

// The element's own text, exactly as stored.
QString OwnText(const CXmlDomDoc& doc, const CXmlNode& element)
{
    // Text and CDATA pieces are joined in order, "chap" and "3" to "chap3"; text inside nested
    // elements is not collected.
    QString text;
    for (CXmlNode child = doc.GetFirstChild(element); child; child = doc.GetNextSibling(child))
    {
        const EXmlNodeType type = doc.GetNodeType(child);
        if (type == EXmlNodeType::Text || type == EXmlNodeType::CData)
            text += doc.GetNodeValue(child);
    }
    return text;
}

// Milliseconds of a clock value; an empty or unreadable text gives 0.
int ClockMs(const QString& text)
{
    // A negative result marks an unreadable text. It is raised to 0 so that no mark gets a time
    // before the start.
    const int ms = ClockTextToMs(text.trimmed());
    return ms < 0 ? 0 : ms;
}
} // namespace

CXmlNode WriteBookmarkElement(CXmlDomDoc& doc, const CXmlNode& parent, const QString& elementName,
                              const BOOKMARK& mark)
{
    const CXmlNode element = doc.InsertChildNode(parent, elementName);
    if (!element)
        return CXmlNode();
    AppendTextChild(doc, element, QStringLiteral("time"), MsToClockText(mark.m_nTime));
    AppendTextChild(doc, element, QStringLiteral("navRef"), mark.m_bstrNavRef);
    AppendTextChild(doc, element, QStringLiteral("pageRef"), mark.m_bstrPageRef);
    AppendTextChild(doc, element, QStringLiteral("uri"), mark.m_bstrUri);
    AppendTextChild(doc, element, QStringLiteral("textRef"), mark.m_bstrTextRef);
    AppendTextChild(doc, element, QStringLiteral("audioSrc"), mark.m_bstrAudioSrc);
    AppendTextChild(doc, element, QStringLiteral("timeOffset"), MsToClockText(mark.m_nTimeOffset));
    AppendTextChild(doc, element, QStringLiteral("charOffset"), mark.m_bstrCharOffset);

    // Removes each note there is, so the one made next stands alone. The search restarts from the
    // first child each time, because a removed node no longer leads to its siblings.
    for (CXmlNode old = ChildElement(doc, element, QStringLiteral("note")); old;
         old = ChildElement(doc, element, QStringLiteral("note")))
        doc.RemoveChild(element, old);
    const CXmlNode note = doc.InsertChildNode(element, QStringLiteral("note"));
    // The element is still returned without a note: the fields written so far stay usable.
    if (!note)
        return element;
    if (!mark.m_note.m_bstrText.isEmpty())
        AppendTextChild(doc, note, QStringLiteral("text"), mark.m_note.m_bstrText);
    const AUDIOINFO& clip = mark.m_note.m_audio;
    // The limit is exclusive: a clip of 100 ms is left out, one of 101 ms is written. The note's
    // text is kept either way.
    if (clip.GetDuration() > kMinNoteAudioMs)
    {
        const CBstrArray attributes{QStringLiteral("src=") + clip.m_bstrSrc,
                                    QStringLiteral("clipBegin=") + MsToClockText(clip.m_nClipBegin),
                                    QStringLiteral("clipEnd=") + MsToClockText(clip.m_nClipEnd)};
        doc.InsertChildNode(note, QStringLiteral("audio"), &attributes);
    }
    return element;
}

BOOKMARK ReadBookmarkElement(const CXmlDomDoc& doc, const CXmlNode& element)
{
    BOOKMARK mark;
    for (CXmlNode child = doc.GetFirstChild(element); child; child = doc.GetNextSibling(child))
    {
        // Skips whitespace and comments between the elements.
        if (doc.GetNodeType(child) != EXmlNodeType::Element)
            continue;
        // Unknown names fall through without effect, and of two children with the same plain field
        // name the later one wins.
        const QString name = doc.GetLocalName(child);
        const QString text = OwnText(doc, child);
        if (name == QLatin1String("time"))
            mark.m_nTime = ClockMs(text);
        else if (name == QLatin1String("navRef"))
            mark.m_bstrNavRef = text;
        else if (name == QLatin1String("pageRef"))
            mark.m_bstrPageRef = text;
        else if (name == QLatin1String("uri"))
            mark.m_bstrUri = text;
        else if (name == QLatin1String("textRef"))
            mark.m_bstrTextRef = text;
        else if (name == QLatin1String("audioSrc"))
            mark.m_bstrAudioSrc = text;
        else if (name == QLatin1String("timeOffset"))
            mark.m_nTimeOffset = ClockMs(text);
        else if (name == QLatin1String("charOffset"))
            mark.m_bstrCharOffset = text;
        else if (name == QLatin1String("note"))
        {
            const CXmlNode noteText = ChildElement(doc, child, QStringLiteral("text"));
            if (noteText)
                mark.m_note.m_bstrText = OwnText(doc, noteText);
            const CXmlNode audio = ChildElement(doc, child, QStringLiteral("audio"));
            if (audio)
            {
                // The clip is taken as stored, without the length limit of the writer; a missing
                // begin or end reads as 0.
                mark.m_note.m_audio.m_bstrSrc = doc.GetAttribute(audio, QStringLiteral("src"));
                mark.m_note.m_audio.m_nClipBegin =
                    ClockMs(doc.GetAttribute(audio, QStringLiteral("clipBegin")));
                mark.m_note.m_audio.m_nClipEnd = ClockMs(doc.GetAttribute(audio, QStringLiteral("clipEnd")));
            }
        }
    }
    return mark;
}
