#pragma once

#include "model/records/customtest.h"
#include "model/xml/xmldomdoc.h"

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

struct AUDIOINFO;
struct TEXTINFO;
class CAudioInfoList;
class CNavPoint;
class CTextInfoList;

// The XML template a new SMIL document holds before a file is opened.
constexpr int kSmilTemplateId = 8509;
// The XML template of a new Z39.86-2005 SMIL file.
constexpr int kSmil2005TemplateId = 8532;
// "Error, failed to get top-level seq.\n"
constexpr int kIdsSmilNoTopSeq = 21600;
// "Error, failed to insert new seq, %1." and "Error, Failed to insert new par, %1" (the id).
constexpr int kIdsSmilInsertSeqFailed = 2054;
constexpr int kIdsSmilInsertParFailed = 2055;

// Mark masks the SMIL reading asks the audio engine about.
constexpr quint32 kMarkClipBegins = 0x7FE1; // a mark that begins a clip: generic, headings, paragraph, ...
constexpr int kMarkClipEnd = 0x10000;       // the clip-end mark the program places itself

// CSmil::Open: the file is loaded but its fragment names no element of it.
constexpr int kSmilFragmentNotFound = -1;

// One SMIL file of a book with its custom tests and a current node, normally the par being played.
//
// While a file is in memory every "audio" carries the working attributes "startTime" (book time at which
// the clip starts) and "dur" (clip length), and elements may carry "navRef", "pageRef" and "bookmark"
// set by the document. They are not edits: writing them leaves the modified flag alone, and saving writes
// the file without them (and without "endsync") while the tree in memory keeps them. The "dur" of a seq is
// the file's own and is saved.
//
// Elements are found by their local name, so a file whose elements are in a default namespace reads the
// same as one without.
class CSmil : public CXmlDomDoc
{
public:
    CSmil();
    ~CSmil() override;

    // ---- Opening and saving -------------------------------------------------------------------------------

    // Opens "file#id" (the fragment is optional). A file that is already loaded is not read again (result
    // 1); otherwise the loaded one is saved first when modified (unless bKeepUnsaved), the file is loaded
    // with the load flags, pars without an id get "par_NNNN" by their position, a DAISY 2 SMIL is
    // converted in place and the elapsed times are written (result: the loaded length, > 1). The current
    // node becomes the par of the fragment, or the first leaf container. 0 for an empty path, a file that
    // does not load, or when saving the modified file failed (nothing is then replaced). A file converted
    // from DAISY 2 is never saved here: its edits go with it. kSmilFragmentNotFound (traced) when the
    // fragment names nothing: the file stays loaded, the current node as it was (none in a new file).
    int Open(const QString& path, int bKeepUnsaved = 0, int flags = 0);
    // Parses a text of the file as Open prepares a file it reads (ids, elapsed times, custom tests); the
    // current node becomes the par of the old current node's id, else the first leaf container. 0 (tree and
    // current node unchanged) for a text that does not parse.
    int LoadXml(const QString& text, int flags = 0) override;
    // Writes the file without the working attributes; custom tests no element uses are dropped first and
    // the main seq's "dur" becomes the summed clip length. A file converted from DAISY 2 is written as a
    // DAISY 2 SMIL again (clip-begin, clip-end, its meta names, "endsync"), its seq's "dur" kept while it
    // is unedited. 1 on success; 0 when writing failed, and then the tree, the custom tests and the
    // modified flag stay exactly as they were.
    int Save(const QString& path = QString()) override;
    // The pars and seqs a save leaves out, outermost first in document order: a par that holds no element
    // yet (the par of a nav point waiting for the recording that fills it), and a seq or par holding only
    // such. The SMIL DTD allows no empty par or seq, so the file is written without them while the tree
    // keeps them; the body's first seq is always written.
    std::vector<CXmlNode> ElementsLeftOutOnSave() const;
    // Renames the DAISY 2 metas (totalElapsedTime, identifier, generator) and turns "clip-begin" and
    // "clip-end" ("npt=" values) into "clipBegin" and "clipEnd" below the node. Not an edit: the modified
    // flag is kept as it was.
    void ConvertDaisy2Smil(const CXmlNode& node);
    // The loaded file was a DAISY 2 SMIL that ConvertDaisy2Smil changed (and is still written as one).
    bool IsConvertedDaisy2() const { return m_bDaisy2; }
    // Makes a file converted from DAISY 2 a Z39.86 SMIL, for a book that becomes a Z39.86 book: the metas
    // that only a DAISY 2 file has go (its format, the "ncc:" ones) and the others come before the layout,
    // every seq gets an id, the SMIL 1.0 attributes Z39.86 does not know go (a skippable structure's
    // "system-required" becomes its class and custom test), the clip times become clock values, and from
    // then on the file is written as a Z39.86-2005 SMIL (its doctype, every element in the SMIL namespace).
    // Elements keep their place, so handles into the tree stay good. Sets the modified flag. False, with
    // nothing changed, for a file that was not read as a DAISY 2 SMIL.
    bool ConvertToZ3986();

    // Working attributes are written without touching the modified flag; any other attribute as in the base.
    int SetAttribute(const CXmlNode& node, const QString& name, const QString& value);
    void RemoveAttribute(const CXmlNode& node, const QString& name);
    // "navRef", "pageRef", "bookmark", and "startTime" and "dur" of an audio.
    bool IsWorkingAttribute(const CXmlNode& node, const QString& name) const;

    // ---- Current node and moves
    // ----------------------------------------------------------------------------

    // Makes an element of this document current (a node without an id first gets one with the prefix
    // "par"); a null or foreign node changes nothing and gives null.
    CXmlNode SetCurrentNode(const CXmlNode& node);
    CXmlNode GetCurrentNode() const { return m_pCurrent; }
    // The par for an element id: the element with that id nearest after the current node, else before it,
    // else anywhere; a seq gives its first par, a text its par, others themselves. Null when none.
    CXmlNode GetParNode(const QString& id);
    // The next par (or container holding audio or text directly) after the current node in reading order.
    CXmlNode GetNextParNode();
    // The par of the audio before the current node (the audio itself when it is in no par), else the
    // nearest par or seq before it.
    CXmlNode GetPreviousParNode();
    // The first seq (else par) descended to its first container holding audio or text. Shows a message and
    // gives null when the file has neither seq nor par.
    CXmlNode GetFirstLeafContainer();
    // The first seq, else the body, else null.
    CXmlNode GetTopContainer();
    // Of the last par and the last audio of the file, the one that comes first.
    CXmlNode GetLastParOrAudio();
    // The id of the first seq that has one; empty when none.
    QString GetFirstSeqId();

    // ---- Clips and text -----------------------------------------------------------------------------------

    // Reads the first audio at or below the node into the clip (left as it was when there is none). With a
    // buffer id of 0 or more the clip takes the buffer and the type of a mark the audio engine has within
    // 5 ms of the clip begin.
    virtual void GetNodeAudioInfo(const CXmlNode& node, AUDIOINFO& clip, int buffer = -1);
    // The clips below a node (null: the current node; an audio: its parent), all with the node's id (or
    // its parent's) as SMIL id. 1 when clips were listed; 0 without a node or audio.
    int GetAudioList(const CXmlNode& node, CAudioInfoList& list, int buffer = -1);
    // The par of the first clip of a file (compared ignoring case) that matches a position in ms: within
    // 5 ms of its end for the clip-end mark, inside it for a negative mark type, else within 5 ms of its
    // begin. Null when none.
    CXmlNode GetParNodeByAudioFilePosition(const QString& path, int positionMs, int markType);
    // The match of GetParNodeByAudioFilePosition for one clip (position in ms from the start of the file).
    static bool ClipMatchesPosition(const AUDIOINFO& clip, int positionMs, int markType);
    // The text references of the current node; each source gets the prefix in front. The number of
    // references; 0 (list untouched) without a current node or text.
    int GetTextList(CTextInfoList& list, const QString& prefix);
    // The clip end in ms of the audio before the current node; 0 when there is none.
    int GetPreviousClipEnd();
    // The book time in ms where that audio ends: its start in the book and its length as the last
    // CalcTotalElapsedTime set them; without audio before the current node, the file's start in the book.
    int GetPreviousClipBookEnd();
    // 1 audio, 2 text, 3 both, 0 nothing at or below the node (null: the whole document).
    int GetMediaKinds(const CXmlNode& node = CXmlNode());

    // ---- Working attributes -----------------------------------------------------------------------------

    // The "navRef" ("pageRef") of the current node, else of its nearest ancestor with one, else of the
    // nearest element before it with one. Empty without a current node.
    QString GetNavRef();
    QString GetPageRef();
    // The "bookmark" index of the nearest element before (after) the current node that has one; -1 when
    // none.
    int GetPriorBookmark();
    int GetNextBookmark();

    // ---- Time and identity ------------------------------------------------------------------------------

    // The "content" of the "dtb:totalElapsedTime" (or "ncc:totalElapsedTime") meta; empty when none.
    QString GetTotalElapsedTimeMeta();
    void SetTotalElapsedTimeMeta(const QString& clockText);
    void SetUid(const QString& uid);
    // Writes "startTime" (the file's start time from its meta, 0 without one, plus the clips before) and
    // "dur" on every audio; the summed clip length of the file in ms.
    int CalcTotalElapsedTime();
    // "path#id" of the element with a "navRef" that holds the clip playing at a book time in ms (both clip
    // bounds excluded); empty when no clip of this file plays then.
    void GetSmilRefAtTime(int timeMs, QString& ref);
    // The par holding the clip that plays at a book time in ms (its start included, its end not), else the
    // nearest container with an id around that clip; null when no clip of this file plays then.
    CXmlNode GetParNodeAtTime(int timeMs);

    // ---- Editing (smil_edit.cpp)
    // ----------------------------------------------------------------------------
    //
    // Every operation that changes the file sets the modified flag; a node, id or reference that is not
    // there ends it with a trace and no change. Elements are moved, never copied and removed, so handles
    // held by callers stay in the tree, and the current node never stays on an element that left it. Audio
    // edits keep the engine's clip marks in step through the installed CAudioMarks, in the buffer that holds
    // each clip's file.

    // A seq with the id (an existing seq of that id is used where it is) in a container: the parent given;
    // else the parent of the current node after climbing -levelStep levels, right after the node reached;
    // else the body. A reference id puts it before that element. With a parent given, the current node's
    // following siblings up to the first of the class or of the reference id move into it. Null on failure.
    CXmlNode InsertSeqNode(const CXmlNode& parent, const QString& id, const QString& cls, int levelStep,
                           const QString& refId);
    // A par (with a text reference and a clip when given) under the parent before the reference child (last
    // without one); it becomes the current node. The text names the region "text" where the layout defines
    // it. 1 on success.
    int InsertParNode(const CXmlNode& parent, const QString& id, const QString& cls, const AUDIOINFO* clip,
                      const TEXTINFO* text, const CXmlNode& refChild = CXmlNode());
    // Removes the par at or below the element of the id with its audio and clip marks; a seq it leaves
    // empty goes too (never the body). The following par becomes current (else the one before). 1 when
    // removed.
    int RemoveParNode(const QString& id, int buffer);
    // Puts the children of the seq, in order, in its place. 1 when removed.
    int RemoveSeqNode(const QString& id);
    // The node's first audio becomes the clip (a clip without duration removes the node's audio).
    void SetAudioInfo(const CXmlNode& node, const AUDIOINFO& clip);
    // The node's audio becomes the clips of the list longer than 10 ms (shorter ones are dropped from the
    // list): one audio, or a seq of audios for several.
    void SetAudioFromList(const CXmlNode& node, CAudioInfoList& list);
    // Removes every audio of the node (and the seqs that only held audio). 1.
    int RemoveAudio(const CXmlNode& node);
    // Removes every audio below the node (null: the current node) and clears its clip marks.
    void RemoveAudioWithMarks(const CXmlNode& node, int buffer);
    // Divides the first par's audio at a position in ms of its clip of an index; the second par (which the
    // caller has just inserted) gets the rest, followed by any audio it had.
    void SplitParAudio(const CXmlNode& first, const CXmlNode& second, int index, int splitMs);
    // Moves the clips of the edited file (the same resolved path) after audio was inserted at the edit
    // clip's begin (bInsert) or its length was deleted there.
    void AdjustClipsForEdit(const AUDIOINFO& edit, int bInsert);
    // Removes every par and seq that holds no element any more (an audio-only par whose whole clip a cut
    // took), with a seq left empty by that. For each one with an id: its id and the id of the par that now
    // stands in its place (the next par that stays, else the one before it; empty when none). A removed
    // current node gives way to that par.
    std::vector<std::pair<QString, QString>> RemoveEmptyTimeContainers();
    // Moves the clips of the reference clip's file that begin at or after it (itself excepted) by a delta.
    void ShiftClips(const AUDIOINFO& reference, int deltaMs);
    // Rebuilds the seq of a navigation point from the navigation tree after its level changed; elements no
    // point takes over stay, in order, after the element they followed.
    void RemapNavPoint(CNavPoint* point);
    void RemapChildNavPoint(CNavPoint* point, const CXmlNode& parent);
    // The node's (null: the current node's) text references become the one given; it names the region
    // "text" only where the file's layout defines it.
    void SetTextInfo(const CXmlNode& node, const TEXTINFO& text);
    // Whether the head's layout defines a region of the id.
    bool DefinesRegion(const QString& id) const;
    // Removes the text reference of that src. 1.
    int RemoveTextBySrc(const QString& src);
    void RemoveAllText();
    // Removes everything in the body; no current node afterwards.
    void ClearBody();
    // Replaces the old name (none: the name before ".xml" of the first text src that has one) by the new one
    // in the file part of every text src; fragments stay. 0.
    int RenameTextFile(const QString& newName, const QString& oldName = QString());

    // ---- Custom tests ----------------------------------------------------------------------------------

    // Empties the list and appends the declared tests in file order; their number.
    int ReadCustomTests(CCustomTestList& list);
    // Makes the declarations and the "customTest" marks of the file agree with the list.
    void WriteCustomTests(CCustomTestList& list);
    // 1 when the id names a test of m_tests (the last one with that id) that is off.
    int IsTestOff(const QString& id);
    // 1 when the node or one of its ancestors carries a "customTest" whose test is off.
    int IsSkipped(const CXmlNode& node);

    // The custom tests declared in the file; re-read at every Open and after WriteCustomTests changed it.
    CCustomTestList m_tests;

private:
    // ---- Editing helpers (smil_edit.cpp) ----
    struct SRemap;
    void RemapChild(CNavPoint* point, const CXmlNode& parent, SRemap& remap);
    void FinishRemap(SRemap& remap);
    // True while the node hangs in the tree (not removed, not a detached copy).
    bool IsInDocument(const CXmlNode& node) const;
    // The buffer of the engine that holds a clip's file; -1 none.
    int BufferOfClip(const AUDIOINFO& clip) const;

private:
    bool IsLoadedFile(const QString& file) const;
    // The first audio of the file (document order) with a clip that plays at a book time in ms; its start
    // counts only with bStartIncluded, its end never.
    CXmlNode AudioAtTime(int timeMs, bool bStartIncluded);
    void PrepareLoaded();
    // Writes "startTime" and "dur" on every audio (and, when bNamePars, an id on every par without one);
    // returns the sum of the clip lengths.
    int WriteElapsedTimes(bool bNamePars);
    // The clip of the first audio at or below the node; its holder's id only when bHolderId.
    void ReadNodeAudioInfo(const CXmlNode& node, AUDIOINFO& clip, int buffer, bool bHolderId);
    QString GetInheritedRef(const QString& name);
    // Sets an attribute without changing the modified flag (ids and working attributes).
    void SetQuietly(const CXmlNode& node, const QString& name, const QString& value);
    // What a save changes besides the working attributes: unused tests dropped, the declarations written,
    // the main seq's "dur" brought in line with the clips unless bKeepSeqDur. True when the tree changes;
    // without bApply nothing is changed, only told.
    bool PrepareToWrite(bool bKeepSeqDur, bool bApply = true);
    // WriteCustomTests, or without bApply only whether it would change the tree.
    bool MatchCustomTests(CCustomTestList& list, bool bApply);
    // Save of a Z39.86 file that a save leaves as it is.
    int SaveZ3986(const QString& path);

    CXmlNode m_pCurrent;
    bool m_bDaisy2 = false;
    // The tree was read as a DAISY 2 SMIL and made a Z39.86 one: its doctype is still the SMIL 1.0 one it
    // was read with and its elements are in no namespace, so it is written into the 2005 template.
    bool m_bZ3986FromDaisy2 = false;
    // The names the converted metas were read under, by their new name ("dtb:uid" -> "dc:identifier").
    QHash<QString, QString> m_daisy2MetaNames;
};
