#pragma once

#include <QMainWindow>

class QMdiArea;

// The main window: a multiple-document frame whose client area holds the books' child frames.
class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the frame and starts the speech engine; when the engine does not start, the frame asks the
    // event loop to quit (status 1) as soon as it runs. False when the frame could not be made.
    bool LoadFrame();
    QMdiArea* MdiArea() const { return m_pMdiArea; }

private:
    QMdiArea* m_pMdiArea = nullptr;
};
