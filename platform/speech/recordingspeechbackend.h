#pragma once

#include "platform/speech/speechbackend.h"

#include <QString>

#include <vector>

// A speech engine that speaks nothing and records every command, for tests of the callers. It answers as
// the real engine does: rates and volumes are kept and read back, the speaking query gives what the test
// set, the word offset query what the test set, and the start gives the test's result.
class CRecordingSpeechBackend : public CSpeechBackend
{
public:
    struct SCall
    {
        int nCode = 0;
        intptr_t a1 = 0;
        intptr_t a2 = 0;
        int a3 = 0;
        int a4 = 0;
        // The texts of the codes that carry them (speak, help, output file), null when none was passed.
        QString text1;
        QString text2;
    };

    bool Load() override { return m_bLoadResult; }
    QString LoadPath() const override { return QStringLiteral("recording"); }
    QString LastError() const override { return m_strError; }
    int Entry(int code, intptr_t a1 = 0, intptr_t a2 = 0, int a3 = 0, int a4 = 0) override;

    const std::vector<SCall>& Calls() const { return m_calls; }
    // The codes sent, in order.
    std::vector<int> Codes() const;
    void Clear() { m_calls.clear(); }

    void SetLoadResult(bool ok, const QString& error = QString())
    {
        m_bLoadResult = ok;
        m_strError = error;
    }
    void SetStartResult(int result) { m_nStartResult = result; }
    void SetSpeaking(bool speaking) { m_bSpeaking = speaking; }
    void SetWordOffset(int offset) { m_nWordOffset = offset; }

private:
    std::vector<SCall> m_calls;
    bool m_bLoadResult = true;
    QString m_strError;
    int m_nStartResult = 0;
    bool m_bSpeaking = false;
    int m_nWordOffset = 0;
    int m_nRate = 0;
    int m_nVolume = 100;
};
