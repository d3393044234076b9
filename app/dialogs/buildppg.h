#pragma once

#include "platform/audio/audioengine.h"
#include "production/distribution/buildpagefields.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// The Build Parameters page, shown alone in wizard form (Finish, Cancel) before a distribution build. It
// edits its fields only: the build fills them before and reads them after Finish. Finish stays on the page
// while a number is missing, the encoder is not available here, the prefix would name another folder or the
// output path is the book's folder or holds it.
class CBuildPpg : public QDialog, public SBuildPageFields
{
    Q_OBJECT
public:
    // The engine's encoders by index: kAudioOk with the description, kAudioErrNoMoreEncoders after the last.
    using EncoderEnumerator = std::function<AudioResult(int index, SEncoderDescription& description)>;
    // The encoders of the audio control's engine; none without an engine.
    static EncoderEnumerator EngineEncoders();
    // An engine that never answers kAudioErrNoMoreEncoders is asked no further than this.
    static constexpr int kMaxEncoderIndex = 64;
    // The resample rates offered (Hz), each only when it is not above the book's rate.
    static constexpr int kResampleRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100};

    explicit CBuildPpg(QWidget* parent = nullptr, EncoderEnumerator encoders = EngineEncoders());
    ~CBuildPpg() override;

    // Finish: the controls into the fields, then the checks; the page stays open when one fails.
    void accept() override;
    // The controls into the fields, in the page's exchange order; false (and the message shown, the focus
    // on the edit) at the first number edit left empty, whose field and those after it keep their values.
    bool StoreControls();
    // The fields into the controls.
    void LoadControls();

    QComboBox* TypeList() const { return m_pType; }
    QLineEdit* PrefixEdit() const { return m_pPrefix; }
    QLineEdit* DestinationEdit() const { return m_pDestination; }
    QCheckBox* DivideSmilBox() const { return m_pDivideSmil; }
    QCheckBox* DivideAudioBox() const { return m_pDivideAudio; }
    QComboBox* LevelList() const { return m_pLevel; }
    QLineEdit* MaxAudioEdit() const { return m_pMaxAudio; }
    QLineEdit* MaxSmilEdit() const { return m_pMaxSmil; }
    QCheckBox* EncodeAudioBox() const { return m_pEncodeAudio; }
    QCheckBox* FastEncodeBox() const { return m_pFastEncode; }
    QComboBox* BitRateList() const { return m_pBitRate; }
    QComboBox* ResampleList() const { return m_pResample; }
    QComboBox* EncoderList() const { return m_pEncoder; }
    QLineEdit* MediaSizeEdit() const { return m_pMediaSize; }
    QCheckBox* ValidateBox() const { return m_pValidate; }
    QCheckBox* RevisionBox() const { return m_pRevision; }
    QLineEdit* RevisionNumberEdit() const { return m_pRevisionNumber; }
    QLineEdit* RevisionDateEdit() const { return m_pRevisionDate; }
    QPlainTextEdit* RevisionDescriptionEdit() const { return m_pRevisionDescription; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The lists filled from the fields, once, before the page is first shown.
    void InitDialog();
    void FillEncoders();
    void ApplyEnableRules();
    // A click on "Revision".
    void ApplyRevisionRule();
    // A number edit into its field; false (the message shown) when it is empty.
    bool StoreNumber(QLineEdit* edit, int& field);
    // Shows why Finish stays on the page and puts the focus where the fault is.
    void Refuse(const QString& text, QWidget* focus);

    EncoderEnumerator m_encoders;
    bool m_bInitialised = false;
    QComboBox* m_pType = nullptr;
    QLineEdit* m_pPrefix = nullptr;
    QLineEdit* m_pDestination = nullptr;
    QCheckBox* m_pDivideSmil = nullptr;
    QCheckBox* m_pDivideAudio = nullptr;
    QComboBox* m_pLevel = nullptr;
    QLineEdit* m_pMaxAudio = nullptr;
    QLineEdit* m_pMaxSmil = nullptr;
    QCheckBox* m_pEncodeAudio = nullptr;
    QCheckBox* m_pFastEncode = nullptr;
    QComboBox* m_pBitRate = nullptr;
    QComboBox* m_pResample = nullptr;
    QComboBox* m_pEncoder = nullptr;
    QLineEdit* m_pMediaSize = nullptr;
    QCheckBox* m_pValidate = nullptr;
    QCheckBox* m_pRevision = nullptr;
    QLineEdit* m_pRevisionNumber = nullptr;
    QLineEdit* m_pRevisionDate = nullptr;
    QPlainTextEdit* m_pRevisionDescription = nullptr;
};

// Runs the page modally over the active window with the fields; true after Finish, the fields then the
// page's values.
bool RunBuildPage(SBuildPageFields& fields);
