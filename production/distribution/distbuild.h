#pragma once

#include "model/distinfo/distinfo.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/records/audioinfo.h"
#include "model/records/customtest.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"
#include "platform/audio/mp3settings.h"
#include "platform/file/safefilewriter.h"
#include "production/distribution/buildpagefields.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <future>
#include <memory>

class CBookText;
class CLektoDoc;
class CNavPoint;
struct LABELINFO;

// How a distribution build ended.
enum class EBuildResult
{
    // Nothing was built: the book lacks a package, a current SMIL file or an NCX, the page was cancelled, or
    // the parameters were refused before anything was written.
    NotRun,
    Completed,
    // The Stop button of the progress window.
    Cancelled,
    Failed,
};

// The audio files of the copy for an encoder (its position in the engine's list).
struct SBuildAudioOutput
{
    QString strExtension;
    // The registered media type of the copy's manifest items.
    QString strMediaType;
    // The copy's "dtb:audioFormat".
    QString strAudioFormat;
    // The encoder selected on the engine; -1 for none (uncompressed output).
    int nEngineEncoder = -1;
    // kbit/s the volumes are sized at: the page's bit rate, or 24.0 for AMR-WB+.
    double dSizingKbps = 0;

    static SBuildAudioOutput ForEncoder(int encoder, int bitRate);
};

// The working values a build derives from the page's fields.
struct SBuildPlan
{
    // String 3001 + the type position ("audioNCX" ... "textNCX"), or 3000 "audioOnly" for none.
    QString strBookType;
    // The type is one of the three audio types / one of the four types with text (the book's text is also
    // needed, checked later).
    bool bAudioType = false;
    bool bText = false;
    // The page's prefix with every ".opf" removed: the first part of every output file name.
    QString strPrefix;
    // The output folder, ending in '/'.
    QString strDestination;
    // Bytes; 0 when SMIL is not divided.
    int nMaxSmilBytes = 0;
    // 0 when neither SMIL nor audio is divided.
    int nDivideLevel = 0;
    // Minutes; 0 when audio is not divided.
    int nMaxAudioMinutes = 0;
    // MB.
    int nMediaSize = 0;
    SBuildAudioOutput audio;
    // "BuildLog.txt" in the book folder.
    QString strLogPath;

    static SBuildPlan Derive(const SBuildPageFields& fields, const QString& bookFolder);

    QString PackagePath() const { return strDestination + strPrefix + QStringLiteral(".opf"); }
    QString NcxPath() const { return strDestination + strPrefix + QStringLiteral(".ncx"); }
    QString TextPath() const { return strDestination + strPrefix + QStringLiteral(".xml"); }
    QString HeadingsPath() const
    {
        return strDestination + strPrefix + QStringLiteral("hdgs.") + audio.strExtension;
    }
    // The numbered audio file of a folder (ending in '/'): prefix-NNNN.extension.
    QString AudioPath(const QString& folder, int number) const;
};

// The distribution build of the open book, command 32924: from the Build Parameters page to a finished copy,
// its build log ("BuildLog.txt" in the book folder, the mirror of the progress window) and its final report.
// One object runs one build; everything it makes lives only for the build. The book itself changes only by
// its save before the build, its total time, an audio format "wav" when it had none, and the lock after a
// build that completed.
//
// The steps of the copy's SMIL and audio conversion, of its change messages, checksum files and of the
// validators are the protected virtual operations below, in distbuild_convert.cpp and
// distbuild_volumes.cpp; the rest of the build is distbuild.cpp.
class CDistributionBuild
{
public:
    // Shows the Build Parameters page over the fields: true after Finish (the fields then hold the page's
    // values), false after Cancel.
    using PageRunner = std::function<bool(SBuildPageFields&)>;

    // The default output folder's name inside the book folder, offered when the stored one does not exist.
    static constexpr const char* kDefaultFolderName = "distribution";

    CDistributionBuild(CLektoDoc& doc, PageRunner runPage);
    virtual ~CDistributionBuild();
    CDistributionBuild(const CDistributionBuild&) = delete;
    CDistributionBuild& operator=(const CDistributionBuild&) = delete;

    EBuildResult Run();

    // The package file name with every ".opf" removed.
    static QString FilePrefixOf(const QString& packagePath);
    // The files under an existing output folder that no earlier copy of the book (of that identifier) wrote,
    // as paths from the folder, at most limit of them: what a build there would delete or mix with. An
    // earlier copy's files are those its packages list (the root's, or each volume folder's), the packages
    // themselves and the distInfo, DTD and checksum files the build writes beside them.
    static QStringList ForeignFiles(const QString& folder, const QString& identifier, int limit = 10);
    // The folder a build writes into before the copy is complete, beside the output folder (ending in '/'):
    // hidden, and named as incomplete, so that it cannot be taken for a book; a build removes what a killed
    // one left there.
    static QString StagingFolder(const QString& destination);
    // A manifest item the copy drops: audio, the NCX (id "ncx", any case), SMIL and the text (its own are
    // written), all compared without case.
    static bool IsDroppedFromCopy(const QString& id, const QString& mediaType);
    // Seconds of audio one volume holds: the room over the bit rate in bytes per second, rounded; 0 for no
    // room or no bit rate.
    static qint64 VolumeTimeLimit(qint64 roomBytes, double kbps);
    // Whether a book of totalMs needs volumes that hold limitSeconds each: its length in whole seconds,
    // rounded, is above the limit.
    static bool NeedsVolumes(qint64 totalMs, qint64 limitSeconds);
    // The heading rule: whether a nav point starts new SMIL and audio files: a point of the NCX at the divide
    // level or above (0: none), unless it is the point handled just before (the first point is its own
    // previous one).
    static bool HeadingDivides(const CNavPoint& point, const QString& previousId, int divideLevel);
    // The volume rule: whether seconds more fit a volume that holds used seconds of its limit.
    static bool FitsVolume(qint64 usedSeconds, qint64 seconds, qint64 limitSeconds);
    // The audio-minutes rule: whether a clip of clipMs makes an output file of outputMs (not empty) reach
    // maxMinutes (0: no limit), each counted in whole minutes rounded from whole seconds; the clip then
    // starts a new file.
    static bool ReachesAudioMinutes(qint64 outputMs, qint64 clipMs, int maxMinutes);
    // The fields the page starts from (step 4 of the build).
    SBuildPageFields MakePageFields() const;
    // Gathers the audio of every audio element of the document, in document order, into one file at the
    // target path and points each element at its audio there. MP3 audio goes over as whole frames (a clip's
    // times are those of the frames it landed in), PCM audio through two buffers of the engine; the target's
    // format decides which. The target is replaced whole, only when all went well: a clip whose file does not
    // load (or is not in the target's format) keeps its element as it was, unless it came from the target
    // itself, which then stays as it is with every element. False when nothing changed.
    static bool ConsolidateSmilAudio(const QString& target, CXmlDomDoc* doc);

protected:
    // What a step leaves for the next one.
    enum class EStep
    {
        Continue,
        Cancelled,
        Failed,
    };

    // ---- The copy's SMIL and audio (distbuild_convert.cpp) ----
    // Gathers the audio of the book's NCX labels into the book's headings file (ConsolidateSmilAudio) and
    // gives the document's nav points and pages the clips their labels now have (the book is saved after).
    virtual void ConsolidateSourceHeadings(const QString& headingsPath);
    // The copy's headings audio of a book recorded as uncompressed audio: fills the copy's nav map, page map
    // and navigation lists, writes the headings file and lists it, adds its size to m_nBaseSize.
    virtual EStep BuildUncompressedHeadings();
    // Walks every nav point of the book and fills the copy's SMIL and audio files (m_outputSmil is the one
    // being filled when it returns), dividing them and starting volumes.
    virtual EStep ConvertNavPoints();
    // Writes the last audio file of the conversion.
    virtual EStep SaveLastAudioFile();
    // Waits for the MP3 encodings and the whole-file copies still running, in the order they were started;
    // Failed (reported) when one of their files was not written. Nothing of the copy is written past this
    // step before they end.
    EStep FinishEncoding();
    // Deletes the files of the destination that the copy's package does not list.
    virtual EStep DeleteFilesNotInManifest();

    // ---- Volumes, checksums and validators (distbuild_volumes.cpp) ----
    // NLS books: the checksum files of the book's section audio in the book folder.
    virtual EStep WriteSourceChecksums();
    // A copy with volumes: the change messages in the distInfo and their audio in the destination.
    virtual EStep WriteChangeMessages();
    // NLS books: the checksum file of a folder of the copy (volume 0: the copy without volumes).
    virtual EStep WriteCopyChecksums(const QString& folder, int volume);
    // The validators on the copy's package at its path.
    virtual EStep RunValidators();

    // ---- The operations of the conversion (distbuild_convert.cpp) ----
    // Appends the clip's range of one buffer to the end of another; the clip then names its range there.
    // The new length of the buffer copied to in ms, or 0 (the clip unchanged) when the copy failed.
    static int CopyClipToBuffer(AUDIOINFO& clip, int from, int to);
    // Writes the audio of a buffer as the copy's file at m_strOutputAudioPath and lists it in the copy's
    // package; the audio counter goes one up and the buffer is emptied. MP3 encoding runs on a worker thread
    // of its own (FinishEncoding waits for it), so the files of the copy are encoded on every core. A source
    // file already in the copy's format and used whole (bWholeFile) is copied byte for byte, whether the
    // buffer holds it or not, on a worker too (m_copyPool), so that the copies' writes to disc overlap;
    // otherwise an empty buffer writes and lists nothing. Failed when the file could not be written
    // (reported).
    EStep ExportAudioFile(const QString& sourcePath, int buffer, bool bWholeFile);
    // Saves the output SMIL when it holds audio or text (its elapsed time carried on) and turns it into the
    // next file, "prefix-NNNN.smil" in the folder, with an empty body.
    EStep StartNextSmilChunk(CSmil& smil, const QString& folder, quint16 counter);
    // Places the element of a nav point's content in the output SMIL (under the copy of its parent when
    // there is one, else in the top container; a seq with its first par) and makes the par the output's
    // current node; with bContinuation a new empty par for the clips carried over a volume boundary. The
    // element placed (the seq, the par), or null when the point, its element or a container is missing.
    // The output SMIL's body emptied but for an empty copy of its main seq.
    static void EmptySmilBody(CSmil& smil);
    // A par of the book that plays its audio inside a link (a note reference's to its note): the copy's par
    // gets the same link around its audio.
    static void KeepAudioLink(CSmil& input, const CXmlNode& inputPar, CSmil& output, const CXmlNode& par);
    // The links of the copy's SMIL files once all are written (m_smilFiles): a link leads to the element of
    // its fragment in the file that now holds it ("#id" in its own file, "file.smil#id" in another, as a
    // note read after its reference can fall into the next file or volume); a link whose target the copy
    // holds nowhere, or an external one, gives way to its content. The static form returns the file that
    // could not be written, empty when all went well.
    EStep LinkSmilFiles();
    static QString LinkSmilFiles(const QStringList& paths);
    // The output's place for the point's element: a copy of it appended to the copy of its parent that
    // copies holds (the elements copied into the output file so far, by their input file and id), else to the
    // output's top container. The ids of the book's files may meet in one output file: a parent is never
    // looked up by its id there, where another file's element may have it.
    static CXmlNode FindParForTarget(const CNavPoint* point, CSmil& input, CSmil& output, bool bContinuation,
                                     QHash<QString, CXmlNode>& copies);
    // Points the copy's nav point of an id at the output SMIL file (its fragment kept); its label clip, when
    // it has audio, then names the file in the output SMIL's folder.
    static void RetargetNavPoint(const QString& id, CNavMap& map, const QString& smilPath);
    // Points every navigation-list target / page of the copy that names the element of an id in a file of
    // the book (by its file name) and is not in done at the output SMIL file and the element's id there;
    // adds them to done. The number retargeted.
    static int RetargetNavTarget(const QString& file, const QString& id, const QString& smilPath,
                                 const QString& newId, CNavListCollection& lists, QSet<const void*>& done);
    static int RetargetPagePoint(const QString& file, const QString& id, const QString& smilPath,
                                 const QString& newId, CPageMap& pages, QSet<const void*>& done);
    // Deletes every file under the folder that the package does not list by its path from the folder (the
    // volume folders' files by their name); the names of the files deleted.
    static QStringList DeleteUnlistedFiles(const QString& folder, CDTBook3Package& package,
                                           const QStringList& volumeFolders);
    // A source audio file of announcements: "{prefix}ann.{ext}" or "{prefix}ann-0001.{ext}" (any case), where
    // prefix is the book's file prefix.
    static bool IsAnnouncementFile(const QString& path, const QString& bookPrefix);

    // ---- What the steps share ----
    // Adds a line to the progress window, and so to the build log; with bTrace also to the trace log.
    void Report(const QString& text, bool bTrace = false);
    // Reports the text and answers Failed.
    EStep Fail(const QString& text);
    // Lets the progress window handle its events (its Stop button); Cancelled once it was pressed.
    EStep Step();
    // Copies a manifest file of the book into the copy; false (reported) when it cannot.
    bool CopyIntoCopy(const QString& source, const QString& target);
    // Reports a copy into the copy that failed, with the reason.
    void ReportCopyFailure(const QString& source, const QString& target, const QString& error);
    // Waits for every whole-file copy still running; Failed (reported, the first failure) when one of them
    // did not write its file.
    EStep FinishCopies();
    // Syncs the folders of the copy that its files were renamed into (each file was synced before its
    // rename); the build says it completed only once this succeeded. Failed (reported) when one could not.
    EStep SyncCopyFolders();
    // Rewrites the copy's NCX from the book's nav map, navigation lists, page map and custom tests and reads
    // the copy's navigation model back from it.
    void CopyNavigationFromBook();
    // Calls the action for the label of every nav point in the copy's NCX, page and navigation-list target.
    void ForEachCopyLabel(const std::function<void(LABELINFO&)>& action);

    CLektoDoc& m_doc;
    PageRunner m_runPage;
    SBuildPlan m_plan;
    QDateTime m_start;
    // Format of the book's main buffer: Hz, bits, channels.
    int m_nSourceRate = 22050;
    int m_nSourceBits = 16;
    int m_nSourceChannels = 1;
    // Bytes every volume carries besides SMIL and audio.
    qint64 m_nBaseSize = 0;
    // The book's folder, ending in '/'.
    QString m_strBookFolder;
    // The copy's package and identifier.
    CDTBook3Package m_package;
    QString m_strIdentifier;
    // The copy's NCX with the navigation model written into it.
    CDTBook3NCX m_ncx;
    CNavMap m_navMap;
    CPageMap m_pageMap;
    CNavListCollection m_navLists;
    // The copy's text; null for a book type without text or a book without one.
    std::unique_ptr<CBookText> m_pText;
    // Multi-volume copies only.
    CDistInfo m_distInfo;
    // The book's SMIL file of the current nav point, and the copy's SMIL file being filled.
    CSmil m_inputSmil;
    CSmil m_outputSmil;
    // The copy's headings file is in its manifest.
    bool m_bHeadingsListed = false;
    // The output SMIL was opened from the book's first SMIL file of the conversion.
    bool m_bOutputSmilOpen = false;
    CCustomTestList m_customTests;
    // Audio engine buffers of the conversion; -1 none. Closed when the build ends.
    int m_nSourceBuffer = -1;
    int m_nOutputBuffer = -1;
    // [0] the destination, [n] the folder of volume n.
    QStringList m_volumeFolders;
    // 0 without volumes, else the current volume.
    int m_nVolume = 0;
    // Seconds of audio a volume holds.
    qint64 m_nVolumeTimeLimit = 0;
    // The engine's MP3 settings with the build's bit rate, resample rate and quality.
    SMp3Settings m_mp3Settings;
    // Numbers of the next audio file and of the current SMIL file, each across all volumes.
    quint16 m_nAudioCounter = 1;
    // The folder syncs of the copy's files, gathered while the copy is written (after the book's own save,
    // whose files each sync their folder at once).
    std::unique_ptr<CFolderSyncBatch> m_pCopyFolders;
    // The whole-file copies started and not finished: each one's result (empty when its file was written,
    // else why not), its source and its target. The pool's workers run them, one per core.
    struct SPendingCopy
    {
        std::future<QString> result;
        QString source;
        QString target;
    };
    std::vector<SPendingCopy> m_copies;
    QThreadPool m_copyPool;
    // The MP3 encodings started and not finished: the engine's job and the file it writes.
    std::vector<std::pair<int, QString>> m_encodings;
    quint16 m_nSmilCounter = 1;
    QString m_strOutputAudioPath;
    // ms of the output SMIL files finished before m_outputSmil.
    qint64 m_nElapsedSum = 0;
    // The copy's SMIL files written so far, in reading order.
    QStringList m_smilFiles;
    // The book's headings file that step 12 gathers the NCX audio into; empty for a format without one.
    QString m_strSourceHeadings;

    // ---- State of the conversion loop ----
    // The source file in the source buffer (or, for an undivided copy, the one copied next, which the buffer
    // need not hold); empty before the first.
    QString m_strLoadedSource;
    // Divided audio: the source of the last clip in the output buffer, whose name the buffer's file takes
    // (an announcement file's own, else the next number).
    QString m_strOutputSource;
    // Undivided audio: the source files written whole into the current volume and the names of their
    // copies there.
    QHash<QString, QString> m_wholeFiles;
    // Source files that did not load (reported once each).
    QStringList m_failedSources;
    // Whole seconds of audio placed in the current volume.
    qint64 m_nVolumeSeconds = 0;
    // Characters of XML placed in the current output SMIL file.
    qint64 m_nSmilSize = 0;
    // The id of the nav point handled last.
    QString m_strPreviousId;
    // The clips and text references of the par being placed; the clips carried into the next volume.
    CAudioInfoList m_clips;
    CAudioInfoList m_carry;
    CTextInfoList m_texts;
    // The elements of the copy's text by the element of the book that their smilref names (see
    // ReferenceKey), until that element is placed.
    QHash<QString, std::vector<CXmlNode>> m_textRefs;
    // The element of the copy's text that the par being placed refers to.
    CXmlNode m_textNode;
    // The element placed for the previous nav point (its length counts toward the SMIL size).
    CXmlNode m_lastPlaced;
    // The elements of the book copied into the output SMIL file, by their file and id (FindParForTarget).
    QHash<QString, CXmlNode> m_copiedElements;
    bool m_bContinuation = false;
    bool m_bNewAudioFile = false;
    bool m_bNewSmilFile = false;
    bool m_bNewVolume = false;
    // The first carried clip was counted toward the new volume when the par was split.
    bool m_bCarriedCounted = false;
    // The pages and navigation-list targets already pointed at the copy's files.
    QSet<const void*> m_retargeted;
    // A place in a SMIL file: for a nav point of the book, its id, whether the NCX has it, the book's file
    // and the ids of its element and of its par there; for a par placed, the copy's file and the ids.
    struct SPointRef
    {
        QString id;
        bool bInNcx = false;
        QString file;
        QString fragment;
        QString parId;
    };
    // The points whose references still name the book's files: nothing of them was placed (yet).
    std::vector<SPointRef> m_unplaced;
    // Where the last par went.
    SPointRef m_lastPlacement;

private:
    EBuildResult Build();
    EStep Prepare();
    EStep CopyPackage();
    EStep CopyNcxAndText();
    EStep CopyHeadingsAudio();
    EStep PrepareVolumes();
    EStep FinishSmil();
    EStep WriteVolumes();
    EStep WriteSingleCopy();
    // The copy's NCX saved at a path with its navigation model.
    bool SaveNcx(const QString& path);
    // The DTD files beside the copy's package in a folder, the package saved there again, and the DTD files
    // the doctypes of the package, NCX and text there name by a file name.
    bool WriteDtdFiles(const QString& folder);
    void ReturnToNavPoint();
    // The registered media types of the copy's NCX and text for its package's format.
    QString NcxMediaType();
    QString TextMediaType();
    // The book's text file; empty without one.
    QString BookTextPath() const;

    // ---- The conversion loop (distbuild_convert.cpp) ----
    // One nav point: its par opened, the division rules, its clips, its text and its place in the copy.
    EStep ConvertNavPoint(CNavPoint* point);
    // The audio rules for the clip at an index of m_clips; bSplit when the volume filled inside the par:
    // the clips before it were placed, the rest carried over.
    EStep ApplyAudioRules(CNavPoint* point, int index, bool& bSplit);
    // The volume rule for seconds of audio; bSplit as above.
    EStep ApplyVolumeRule(CNavPoint* point, qint64 seconds, int index, bool& bSplit);
    // The output SMIL opened from the input's file the first time, and the SMIL size counted.
    EStep OpenOutputSmil();
    // The text references of the input par and the copy's text element they name.
    void TakeText();
    // The par placed in the output SMIL with m_clips and m_texts, and the references redirected. A par with
    // neither audio nor text is not placed: its point's references then lead where the next par goes (or,
    // after the last, to the last).
    void PlacePar(CNavPoint* point);
    // The copy's references to a point of the book (its nav point, the pages and navigation-list targets
    // naming its element or par) pointed at the element and the par of a SMIL file of the copy.
    void RedirectReferences(const SPointRef& from, const QString& smilPath, const QString& placedId,
                            const QString& parId);
    // The audio of every label of the copy's navigation (and of its title and author) that names other
    // audio than the copy's headings file gathered into that file: as whole MP3 frames (bFrames), else
    // through the buffers; a label whose audio cannot be gathered loses it (reported).
    EStep GatherLabelAudio(bool bFrames);
    // A new volume folder: the output audio now goes there.
    EStep StartNewVolume();
    // The pending new SMIL file; Continue also when nothing was pending.
    EStep StartNewSmilFile();
    // The audio of a buffer written under the announcement rule.
    EStep WriteAudio(const QString& sourcePath, int buffer, bool bWholeFile);
    // The source file in the source buffer; false (reported) when it does not load.
    bool LoadSource(const QString& path);
    // The source of the next file of an undivided copy and its length in ms; false (reported) when it
    // cannot be read. An MP3 source of an MP3 copy, which goes over byte for byte, is not loaded into the
    // source buffer: its frame headers give its length.
    bool OpenWholeSource(const QString& path, qint64& lengthMs);
    // Reports a source that could not be read (asking once per file); false.
    bool SourceFailed(const QString& path);
    // True (reported once per file) for audio that exists but lies outside the book's folder, with every
    // symbolic link on its way followed: the copy reads only the book's own audio, as it copies only the
    // book's own files.
    bool LeftOutAsOutsideBook(const QString& path);
    // Whether the file exists and lies outside the folder, with every symbolic link on its way followed.
    static bool LiesOutside(const QString& folder, const QString& path);
    // The output audio path and the clip's source after a clip.
    void NameClip(AUDIOINFO& clip);
    // The folder of the current volume (the destination without volumes).
    QString VolumeFolder() const { return m_volumeFolders.value(m_nVolume); }
    // The book's own file prefix, which names its announcement file.
    QString m_strBookPrefix;
    // Whether the copy's announcement file was written: one file takes its name, so announcement audio that
    // comes again (after other audio, or in a later volume) goes into numbered files.
    bool m_bAnnouncementWritten = false;
    // Whether the source's audio goes into the copy's announcement file.
    bool TakesAnnouncementName(const QString& sourcePath) const
    {
        return !m_bAnnouncementWritten && IsAnnouncementFile(sourcePath, m_strBookPrefix);
    }

    // Puts the complete copy of the staging folder in the place of the output folder (whose earlier copy
    // goes), atomically where the system can; the copy's paths then name the output folder.
    EStep PutCopyInPlace();
    // Says in the build log that the completed build locks the book.
    void ReportLock();
    // Failed (reported) when a volume of the copy (the copy without volumes) holds more than its medium.
    EStep CheckVolumeSizes();
    // The output folder the producer chose; the build writes into m_plan.strDestination, its staging folder.
    QString m_strFinalDestination;
    // The first failure the build reported, for the message box at its end (unless a box of its own said
    // it already).
    QString m_strFailure;
    bool m_bFailureShown = false;
    // The book had unsaved changes when the build started: only then is it saved first.
    bool m_bBookChanged = false;
    // The nav point that was current before the build.
    CNavPoint* m_pReturnPoint = nullptr;
    QString m_strReturnId;
    bool m_bProgressShown = false;
};
