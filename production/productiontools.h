#pragma once

#include "document/book/dochost.h"
#include "production/distribution/distbuild.h"
#include "production/text/narration.h"
#include "production/validate/validators.h"

#include <memory>

// The production tools as the document's commands reach them. app/ gives each tool the pages it shows and
// installs the object (SetDocProduction); a tool without its page stays out, and its command disabled.
class CProductionTools : public CDocProduction
{
public:
    // The Build Parameters page; null leaves the distribution build out.
    CDistributionBuild::PageRunner m_runBuildPage;

    bool HasDistributionBuild() const override { return static_cast<bool>(m_runBuildPage); }
    void BuildDistribution(CLektoDoc& doc) override;
    // A book from text needs no page of its own.
    bool HasBookFromText() const override { return true; }
    int MakeBookFromText(CLektoDoc& doc) override;

    // The speech that narrates a book's text into WAV files; null leaves the narration out.
    SpeakIntoFile m_speakIntoFile;

    bool HasNarration() const override { return static_cast<bool>(m_speakIntoFile); }
    void GenerateAudioFromText(CLektoDoc& doc) override;

    // The validators with the report dialog they show; null leaves them out, and their commands disabled.
    std::unique_ptr<CValidators> m_pValidators;

    bool HasValidators() const override { return m_pValidators != nullptr; }
    int RunZedVal(CLektoDoc& doc, CDTBook3Package* package) override;
    void RunNlsValidators(CLektoDoc& doc, CDTBook3Package* package) override;
    void ValidateBuiltCopy(CLektoDoc& doc) override;
};
