// The division of a paragraph into sentences: its own text nodes become "sent" elements in the text, and
// its par becomes a seq of one par per child in the SMIL file. Markup inside the paragraph stays in place.

#include "production/text/bookgenerator.h"

#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <vector>

namespace
{

const QString kIdName = QStringLiteral("id");
const QString kSent = QStringLiteral("sent");

// XML white space alone (blank, tab, line feed, carriage return), or nothing.
bool IsBlank(QByteArrayView text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// The namespace a new "sent" of the paragraph is made in: none given for a paragraph without a prefix, which
// makes it take the default namespace in scope there (the paragraph's own) without a declaration to undo.
QString SentNamespace(const CXmlDomDoc& doc, const CXmlNode& paragraph)
{
    return doc.GetNodeName(paragraph).contains(QLatin1Char(':')) ? doc.GetNamespaceUri(paragraph) : QString();
}

char16_t Unit(QChar c)
{
    return c.unicode();
}
char16_t Unit(char c)
{
    return static_cast<unsigned char>(c);
}

// Where each sentence of the text ends (the sentence rule of DivideIntoSentences), as offsets into it. The
// marks and the blank are ASCII, so the rule reads UTF-16 and UTF-8 alike: a UTF-8 text is cut between
// characters.
template <typename Text> std::vector<qsizetype> SentenceEnds(const Text& text)
{
    std::vector<qsizetype> ends;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i)
    {
        const char16_t c = Unit(text[i]);
        if (c != u'.' && c != u'!' && c != u'?')
            continue;
        qsizetype end = i + 1;
        while (end < size && Unit(text[end]) == u' ')
            ++end;
        ends.push_back(end);
        i = end - 1;
    }
    if (size > 0 && (ends.empty() || ends.back() < size))
        ends.push_back(size);
    return ends;
}

} // namespace

QStringList DivideIntoSentences(const QString& text)
{
    QStringList sentences;
    qsizetype start = 0;
    for (const qsizetype end : SentenceEnds(text))
    {
        sentences.append(text.mid(start, end - start));
        start = end;
    }
    return sentences;
}

int CBookGenerator::BreakParagraphText(const QString& parId, const TEXTINFO& paraText)
{
    if (g_bTrace)
        theLog << "Breaking up text of paragraph \"" << paraText.m_bstrId << "\" into sentences.\n";
    if (!m_doc.m_pText || !m_doc.m_pSmil)
        return 0;
    const CXmlNode paragraph = m_doc.m_pText->FindNodeById(paraText.m_bstrId);
    const CXmlNode par = m_doc.m_pSmil->GetParNode(parId);
    if (paragraph.IsNull() || par.IsNull() || !IsParagraphNode(paragraph))
        return 0;
    if (m_strSmilName.isEmpty())
        m_strSmilName = GetFileNamePart(m_doc.m_pSmil->GetPath());
    DivideParagraph(par, paragraph);
    return 0;
}

void CBookGenerator::DivideParagraph(const CXmlNode& par, const CXmlNode& paragraph)
{
    if (!IsParagraphNode(paragraph))
        return;
    m_doc.m_pSmil->SetCurrentNode(par);
    DivideParagraphText(paragraph);
    BreakParagraphSmil(par, paragraph);
    TraceLog(QStringLiteral("Break paragraph text complete.\n"));
}

int CBookGenerator::PiecesToRead(const CXmlNode& paragraph) const
{
    const CBookText& text = *m_doc.m_pText;
    int children = 0;
    for (CXmlNode child = text.GetFirstChild(paragraph); child && children < 2;
         child = text.GetNextSibling(child))
        if (!IsTextNode(text, child) || text.HasNonBlankText(child))
            ++children;
    return children;
}

void CBookGenerator::DivideParagraphText(const CXmlNode& paragraph)
{
    CBookText& text = *m_doc.m_pText;
    const QString ns = SentNamespace(text, paragraph);

    // The paragraph's own text, its layout white space left out (it stays in the text as it is).
    std::vector<CXmlNode> texts;
    for (CXmlNode child = text.GetFirstChild(paragraph); child; child = text.GetNextSibling(child))
        if (IsTextNode(text, child) && text.HasNonBlankText(child))
            texts.push_back(child);
    const size_t count = texts.size();
    for (const CXmlNode& textNode : texts)
    {
        // The text is divided as UTF-8 where it stands; the sentences are made from pieces of it.
        const QByteArrayView value = text.GetNodeValueUtf8(textNode);
        if (value.isEmpty())
            continue;
        std::vector<qsizetype> ends = SentenceEnds(value);
        if (g_bTrace)
        {
            qsizetype done = 0;
            for (const qsizetype end : ends)
            {
                theLog << "Phrases: source =" << QString::fromUtf8(value.sliced(done)) << "\n";
                done = end;
            }
        }
        // The layout white space after the last sentence is no sentence: it stays as text.
        QByteArray trailing;
        if (ends.size() > 1 && IsBlank(value.sliced(ends[ends.size() - 2])))
        {
            trailing = value.sliced(ends[ends.size() - 2]).toByteArray();
            ends.pop_back();
        }
        if (count <= 1 && ends.size() <= 1)
            continue;
        // Every sentence is in place before the text node goes: when one cannot be made, the ones made are
        // taken out again and the text node stays whole.
        std::vector<CXmlNode> made;
        bool bAll = true;
        qsizetype start = 0;
        for (const qsizetype end : ends)
        {
            const QByteArrayView sentence = value.sliced(start, end - start);
            start = end;
            if (g_bTrace)
                theLog << QString::fromUtf8(sentence) << "\n";
            const CXmlNode sent = text.InsertChildNode(paragraph, kSent, nullptr, textNode, ns);
            if (sent.IsNull())
            {
                bAll = false;
                break;
            }
            text.SetAttribute(sent, kIdName, text.MakeUniqueId(kSent));
            text.SetNodeTextUtf8(sent, sentence);
            made.push_back(sent);
        }
        if (bAll && trailing.isEmpty())
            text.RemoveChild(paragraph, textNode);
        else if (bAll)
            text.SetNodeTextUtf8(textNode, trailing);
        else
            for (const CXmlNode& sent : made)
                text.RemoveChild(paragraph, sent);
    }
}

int CBookGenerator::BreakParagraphSmil(const CXmlNode& par, const CXmlNode& paragraph)
{
    if (!m_doc.m_pText || !m_doc.m_pSmil)
        return 0;
    CBookText& text = *m_doc.m_pText;
    CSmil& smil = *m_doc.m_pSmil;
    if (g_bTrace)
        theLog << "Breaking up SMIL node for paragraph " << text.GetAttribute(paragraph, kIdName) << ".\n";
    if (m_strSmilName.isEmpty())
        m_strSmilName = GetFileNamePart(smil.GetPath());
    if (PiecesToRead(paragraph) < 2)
        return 0;

    smil.SetCurrentNode(par);
    CAudioInfoList clips;
    smil.GetAudioList(par, clips, m_doc.m_nMainBuffer);
    const AUDIOINFO* clip = clips.IsEmpty() ? nullptr : clips.GetAt(0);
    const CXmlNode parent = smil.GetParentNode(par);
    if (!parent.IsNull())
        AddSentenceSeq(parent, par, smil.GetAttribute(par, QStringLiteral("class")), clip, paragraph);
    TraceLog(QStringLiteral("Break paragraph SMIL complete.\n"));
    return 0;
}

bool CBookGenerator::AddSentenceSeq(const CXmlNode& parent, const CXmlNode& par, const QString& cls,
                                    const AUDIOINFO* clip, const CXmlNode& paragraph)
{
    CBookText& text = *m_doc.m_pText;
    CSmil& smil = *m_doc.m_pSmil;
    TraceLog(QStringLiteral("Inserting new \"seq\" node.\n"));
    const CXmlNode seq = smil.InsertChildNode(parent, QStringLiteral("seq"), nullptr, par);
    if (seq.IsNull())
        return false;
    const QString seqId = smil.MakeUniqueId(QStringLiteral("seq"));
    smil.SetAttribute(seq, kIdName, seqId);
    smil.SetAttribute(seq, QStringLiteral("class"), cls);
    // A dtbook 2005 paragraph names the seq of its sentences. A Z39.86-2002 book refers from its text to
    // pars only, so there the paragraph has no reference of its own: its sentences carry theirs.
    if (text.IsDtbook2005())
        text.SetAttribute(paragraph, QStringLiteral("smilref"), SmilRef(seqId));
    else
        text.RemoveAttribute(paragraph, QStringLiteral("smilref"));
    // The current node never stays on the par that leaves the file.
    smil.SetCurrentNode(seq);
    if (!par.IsNull())
        smil.RemoveChild(parent, par);

    const QString ns = SentNamespace(text, paragraph);
    TEXTINFO reference;
    reference.m_bstrSrc = text.GetPath();
    for (CXmlNode child = text.GetFirstChild(paragraph); child;)
    {
        TraceLog(QStringLiteral("Inserting new \"par\" nodes.\n"));
        const CXmlNode next = text.GetNextSibling(child);
        CXmlNode element = child;
        child = next;
        if (text.IsElementNamed(element, "br") ||
            (IsTextNode(text, element) && !text.HasNonBlankText(element)))
            continue;
        if (IsTextNode(text, element))
        {
            // Text that was not divided (a lone sentence between inline elements) gets its "sent".
            const CXmlNode sent = text.InsertChildNode(paragraph, kSent, nullptr, element, ns);
            if (sent.IsNull())
                continue;
            text.SetAttribute(sent, kIdName, text.MakeUniqueId(kSent));
            text.SetNodeText(sent, text.GetText(element));
            text.RemoveChild(paragraph, element);
            element = sent;
        }
        // An element without text has nothing to read: it gets no par, like anywhere else in the book.
        if (text.GetNodeType(element) != EXmlNodeType::Element || !text.HasNonBlankText(element))
            continue;
        // Most children are the sents just made: their name is not read back as a new text each time.
        const QString name = text.IsElementNamed(element, "sent") ? kSent : text.GetLocalName(element);
        reference.m_bstrId = ElementId(element, name);
        const QString parId = smil.MakeUniqueId(QStringLiteral("par"));
        if (smil.InsertParNode(seq, parId, name, clip, &reference))
            text.SetAttribute(element, QStringLiteral("smilref"), SmilRef(parId));
    }
    return true;
}
