#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class CAudioCtl;
class QComboBox;
class QLineEdit;

// The Shuttle Settings dialog: the remote controller and its serial port, the skip and play intervals of
// fast forward, rewind and scrubbing, and the engine's pre/post roll. The command fills the numbers before
// and stores them after OK; the dialog itself stores the controller and its port and opens that controller.
class CAudioAdvancedDlg : public QDialog
{
    Q_OBJECT

public:
    // The first entry of the controller list: no controller at all.
    static constexpr const char* kNoController = "(No Remote Controller)";
    // Controllers of this kind are read through a serial port.
    static constexpr int kSerialKind = 1;

    // audioCtl may be null: no controllers are listed then and none is opened.
    explicit CAudioAdvancedDlg(CAudioCtl* audioCtl, QWidget* parent = nullptr);
    ~CAudioAdvancedDlg() override;

    QComboBox* m_cbController = nullptr;
    QComboBox* m_cbPort = nullptr;
    // Seconds (1 to 6000), milliseconds (10 to 1000), seconds (0 to 30).
    int m_nFrSkipInterval = 0;
    int m_nFrSkipPlay = 0;
    int m_nScrubSkipInterval = 0;
    int m_nScrubSkipPlay = 0;
    int m_nPortIndex = -1;
    int m_nControllerIndex = -1;
    int m_nPrePostRoll = 0;
    QStringList m_controllerNames;
    QString m_strController;
    QStringList m_portNames;
    QString m_strPort;
    std::vector<int> m_controllerKinds;

    // The edit of a value: 1116, 1117, 1119, 1120 or 1231; null for another id.
    QLineEdit* Edit(int controlId) const;

    // Stores and opens the chosen controller, then ends the dialog when every edit is within its range (else
    // it stays open with a message, the controller choice already stored).
    void accept() override;
    // Opens the controller that was open before (or the one last stored) again.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    // The port list is enabled only for a controller that needs a serial port.
    void OnSelchangeController();
    // Reads the edits into the members; false (with the range message, the edit focused) at the first one
    // out of range.
    bool ExchangeEdits();

    CAudioCtl* m_pAudioCtl;
    bool m_bInitialised = false;
    QLineEdit* m_pEdits[5] = {};
};
