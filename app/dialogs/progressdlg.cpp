/*
 * Shows the rows and position kept by CProgressWindow, which reports changes through RowsChanged
 * and BarChanged. Stop, Escape and the close box all end in Cancel and do not hide the window
 * themselves; hiding is left to ShowWindow. The installer at the end registers a factory that
 * creates this dialog.
 */
#include "app/dialogs/progressdlg.h"

#include "document/audio/audioctl.h"
#include "model/common/prompt.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CProgressDlg::CProgressDlg(QWidget* parent, const QString& logPath)
    : QDialog(parent), CProgressWindow(logPath)
{
    setWindowTitle(QStringLiteral("Processing."));
    setWindowModality(Qt::ApplicationModal);

    m_pList = new QListWidget(this);
    m_pList->setAccessibleName(QStringLiteral("Messages"));
    m_pBar = new QProgressBar(this);
    m_pBar->setAccessibleName(QStringLiteral("Progress"));
    // An empty range makes Qt show a busy indicator until BarChanged brings a real one.
    m_pBar->setRange(0, 0);
    m_pBar->setValue(0);
    m_pBar->setTextVisible(false);
    m_pStop = new QPushButton(QStringLiteral("Stop"), this);
    m_pStop->setAutoDefault(false);
    connect(m_pStop, &QPushButton::clicked, this, [this] { Cancel(); });

    auto* left = new QVBoxLayout;
    left->addWidget(m_pList, 1);
    left->addWidget(m_pBar);
    auto* right = new QVBoxLayout;
    right->addWidget(m_pStop);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);
    resize(580, 650);
    m_pList->setFocus();
}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::ShowWindow(bool show)
{
    if (!show)
    {
        hide();
        return;
    }
    if (!isVisible())
        this->show();
    raise();
    activateWindow();
    m_pList->setFocus();
}

void CProgressDlg::RowsChanged(int added, bool droppedFirst)
{
    // takeItem hands the item over to the caller, so it has to be deleted here.
    if (droppedFirst && m_pList->count() > 0)
        delete m_pList->takeItem(0);
    const QStringList& rows = GetRows();
    // Starts at the first new row: with 5 rows and 2 added, rows 3 and 4 are appended. The minimum
    // keeps the start from going below 0.
    for (qsizetype i = rows.size() - qMin<qsizetype>(added, rows.size()); i < rows.size(); ++i)
        m_pList->addItem(rows.at(i));
    // Rows and list agree in number; a mismatch means the list was edited from outside: show the rows.
    if (m_pList->count() != rows.size())
    {
        m_pList->clear();
        m_pList->addItems(rows);
    }
    if (m_pList->count() > 0)
    {
        m_pList->setCurrentRow(m_pList->count() - 1);
        m_pList->scrollToItem(m_pList->currentItem());
    }
}

void CProgressDlg::BarChanged()
{
    // The range goes first, since QProgressBar ignores a value outside its current range.
    m_pBar->setRange(0, GetRange());
    m_pBar->setValue(GetPosition());
}

void CProgressDlg::keyPressEvent(QKeyEvent* event)
{
    // Within a step, Escape goes on to QDialog, which calls reject and so only cancels. The return
    // below avoids cancelling twice.
    if (event->key() == Qt::Key_Escape && !IsInStep())
    {
        // Outside a step the operation is waiting for the user: stop the sound too and say so.
        theAudioCtl.Stop();
        Cancel();
        ThePrompt().Ask(QStringLiteral("Cancelled"));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    // The close command acts like Stop; the operation still owns the window and its log.
    Cancel();
    // An accepted close event would hide the window while the operation still runs.
    event->ignore();
}

void CProgressDlg::reject()
{
    // QDialog::reject is not called, because it would end and hide the dialog.
    Cancel();
}

void InstallProgressDialog()
{
    SetProgressWindowFactory([](const QString& logPath)
                             { return std::make_unique<CProgressDlg>(nullptr, logPath); });
}
