/*
 * Edits the pages of a page map directly, with a list row for each page at the same index.
 * Selecting a row copies the page into the members and from there into the controls; the edit
 * handlers pull the controls back into the members and write their own part into the page.
 * m_nCurrent ties these steps together: it is the row the fields show, and the handlers change
 * nothing without a valid one. A new value renumbers the map and refills the list, with m_bFilling
 * holding back the list's own signals meanwhile.
 */
#include "app/dialogs/pageinfodlg.h"

#include "document/audio/audioctl.h"
#include "model/common/helpers.h"
#include "model/nav/pagemap.h"
#include "model/nav/pagepoint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CPageInfoDlg::CPageInfoDlg(QWidget* parent, CPageMap& pageMap) : QDialog(parent), m_pageMap(pageMap)
{
    setWindowTitle(tr("Edit Page Info"));
    setModal(true);
    m_strType = LoadString(kFirstTypeId);
    m_nLabelBuffer = theAudioCtl.CreateBuffer();

    m_pList = new QListWidget(this);
    m_pList->setAccessibleName(tr("Page List"));
    m_pAutoNumber = new QCheckBox(tr("&Auto-number"), this);
    m_pType = new QComboBox(this);
    m_pType->setAccessibleName(tr("Type"));
    for (int i = 0; i < kTypeCount; ++i)
        m_pType->addItem(LoadString(kFirstTypeId + i));
    m_pValue = new QLineEdit(this);
    // The validator admits whole numbers, negative ones too. A field left empty still reaches
    // PullFields, where it reads as 0.
    m_pValue->setValidator(new QIntValidator(m_pValue));
    m_pValue->setAccessibleName(tr("Value"));
    m_pText = new QLineEdit(this);
    m_pText->setAccessibleName(tr("Text"));
    auto* listLabel = new QLabel(tr("&Page List:"), this);
    listLabel->setBuddy(m_pList);

    auto* form = new QFormLayout;
    form->addRow(m_pAutoNumber);
    form->addRow(tr("&Type:"), m_pType);
    form->addRow(tr("&Value"), m_pValue);
    form->addRow(tr("&Text:"), m_pText);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    m_pRenumber = buttons->addButton(tr("&Renumber"), QDialogButtonBox::ActionRole);
    buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    m_pRenumber->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listLabel);
    layout->addWidget(m_pList, 1);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(500, 420);

    // Clearing and refilling the list also move the current row; the flag keeps those moves from
    // being handled as selections.
    connect(m_pList, &QListWidget::currentRowChanged, this,
            [this]
            {
                if (!m_bFilling)
                    OnSelchangePageList();
            });
    // activated and clicked come from the user only, unlike currentIndexChanged and toggled, so
    // PutFields can set both controls without starting an edit.
    connect(m_pType, &QComboBox::activated, this, &CPageInfoDlg::OnSelchangeType);
    connect(m_pAutoNumber, &QCheckBox::clicked, this, &CPageInfoDlg::OnAutoNumber);
    connect(m_pRenumber, &QPushButton::clicked, this, &CPageInfoDlg::OnRenumber);
    connect(ok, &QPushButton::clicked, this, &CPageInfoDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_pText->installEventFilter(this);
    m_pValue->installEventFilter(this);
}

CPageInfoDlg::~CPageInfoDlg()
{
    // Covers a dialog destroyed without passing through done; after done the buffer is already -1
    // and nothing happens.
    ReleaseBuffer();
}

QString CPageInfoDlg::PageLine(const CPagePoint& page)
{
    // Text and type go into one arg call, so a label that itself contains "%3" is shown as written
    // instead of having the type put into it.
    return QStringLiteral("%1\t%2\t%3").arg(page.m_nValue).arg(page.m_label.m_bstrText, page.m_bstrType);
}

void CPageInfoDlg::showEvent(QShowEvent* event)
{
    FillPageList();
    if (m_pList->count() > 0)
        m_pList->setFocus();
    QDialog::showEvent(event);
}

void CPageInfoDlg::FillPageList()
{
    m_bFilling = true;
    m_pList->clear();
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
        m_pList->addItem(PageLine(*m_pageMap.GetAt(i)));
    m_bFilling = false;
    if (m_pList->count() == 0)
        return;
    m_bFilling = true;
    // The map remembers the current page, so the selection survives a refill. The signal is held
    // back here, and the call below loads the fields exactly once.
    m_pList->setCurrentRow(m_pageMap.m_nCurrent);
    if (QListWidgetItem* item = m_pList->currentItem())
        m_pList->scrollToItem(item);
    m_bFilling = false;
    OnSelchangePageList();
}

CPagePoint* CPageInfoDlg::CurrentPage() const
{
    // The index is tested against the map on each call, so -1 or a row past the end gives null,
    // which the callers must test for.
    return m_nCurrent >= 0 && m_nCurrent < m_pageMap.GetSize() ? m_pageMap.GetAt(m_nCurrent) : nullptr;
}

void CPageInfoDlg::SetLine(int index, const QString& line)
{
    if (QListWidgetItem* item = m_pList->item(index))
        item->setText(line);
}

void CPageInfoDlg::OnSelchangePageList()
{
    const int selection = m_pList->currentRow();
    // Edits typed but not taken into the page leave the line as the page is.
    if (const CPagePoint* shown = CurrentPage())
        if (m_nValue != shown->m_nValue || m_strText != shown->m_label.m_bstrText ||
            m_strType != shown->m_bstrType)
            SetLine(m_nCurrent, PageLine(*shown));
    // These defaults stay in the fields when no row is selected; otherwise the page's values
    // replace them.
    m_strType = LoadString(kFirstTypeId);
    m_strText.clear();
    m_nValue = 0;
    m_bAutoNumber = true;
    if (selection >= 0 && selection < m_pageMap.GetSize())
    {
        const CPagePoint& page = *m_pageMap.GetAt(selection);
        // A refill that selects the same row again stays silent. At the first showing m_nCurrent
        // is -1, so the label of the first page shown plays.
        if (selection != m_nCurrent)
            PlayLabel(page);
        m_pageMap.m_nCurrent = selection;
        m_bAutoNumber = page.m_bAutoNumber != 0;
        m_nValue = page.m_nValue;
        m_strText = page.m_label.m_bstrText;
        m_strType = page.m_bstrType;
    }
    m_nCurrent = selection;
    PutFields();
}

void CPageInfoDlg::PlayLabel(const CPagePoint& page)
{
    if (m_nLabelBuffer < 0 || page.m_label.m_audio.GetDuration() <= 0)
        return;
    theAudioCtl.Stop();
    // Works on a copy, because the buffer, offset and media type are changed for playing and the
    // page's own clip must keep its values.
    AUDIOINFO clip = page.m_label.m_audio;
    clip.m_nBuffer = m_nLabelBuffer;
    clip.m_nOffset = 0;
    if (clip.m_bstrSrc.endsWith(QLatin1String("3gp")))
        clip.m_bstrMediaType = QStringLiteral("audio/3gpp");
    if (theAudioCtl.LoadClip(&clip))
        theAudioCtl.PlayClip(&clip, 0);
}

void CPageInfoDlg::PutFields()
{
    m_pAutoNumber->setChecked(m_bAutoNumber);
    m_pValue->setText(QString::number(m_nValue));
    m_pText->setText(m_strText);
    // The first type that begins with the page's (a type read from a file may say more).
    int type = -1;
    // The page's type may be a shortened form of the listed name, in either case: "Fr" selects
    // "front", while "front page" matches nothing. An empty type would match the first entry, so
    // it is excluded.
    for (int i = 0; i < m_pType->count() && type < 0; ++i)
        if (m_pType->itemText(i).startsWith(m_strType, Qt::CaseInsensitive) && !m_strType.isEmpty())
            type = i;
    // With no match the box shows no choice, and PullFields then keeps the type text as it was.
    m_pType->setCurrentIndex(type);
}

void CPageInfoDlg::PullFields()
{
    m_bAutoNumber = m_pAutoNumber->isChecked();
    m_nValue = m_pValue->text().toInt();
    m_strText = m_pText->text();
    if (m_pType->currentIndex() >= 0)
        m_strType = m_pType->currentText();
}

void CPageInfoDlg::OnAutoNumber()
{
    CPagePoint* page = CurrentPage();
    if (!page)
        return;
    PullFields();
    // Only the flag goes into the page; text and value pulled along with it wait for their own
    // handlers.
    page->m_bAutoNumber = m_bAutoNumber ? 1 : 0;
}

void CPageInfoDlg::OnKillfocusText()
{
    CPagePoint* page = CurrentPage();
    if (!page)
        return;
    PullFields();
    if (m_strText == page->m_label.m_bstrText)
        return;
    page->m_label.m_bstrText = m_strText;
    SetLine(m_nCurrent, PageLine(*page));
}

void CPageInfoDlg::OnSelchangeType()
{
    CPagePoint* page = CurrentPage();
    if (!page)
    {
        PlayOffSound();
        return;
    }
    PullFields();
    if (m_strType == page->m_bstrType)
        return;
    // Kept before the page is overwritten, because the line is searched for it.
    const QString oldType = page->m_bstrType;
    page->m_bstrType = m_strType;
    if (QListWidgetItem* item = m_pList->item(m_nCurrent); item && !oldType.isEmpty())
        SetLine(m_nCurrent, item->text().replace(oldType, m_strType));
    else
        SetLine(m_nCurrent, PageLine(*page));
}

void CPageInfoDlg::OnKillfocusValue()
{
    CPagePoint* page = CurrentPage();
    if (!page)
        return;
    PullFields();
    // Leaving the field without a change must not renumber the book.
    if (m_nValue == page->m_nValue)
        return;
    page->m_nValue = m_nValue;
    // Renumbering can touch other pages as well, so the whole list is rebuilt and not just this
    // line.
    m_pageMap.Renumber();
    FillPageList();
}

void CPageInfoDlg::OnRenumber()
{
    m_pageMap.Renumber();
    FillPageList();
}

void CPageInfoDlg::accept()
{
    // OK straight from a field (Enter, or a click that took no focus away) keeps what was typed there.
    OnKillfocusText();
    // The value comes second because a changed value refills the list, which reloads the text
    // field from the page and would overwrite text not yet taken.
    OnKillfocusValue();
    QDialog::accept();
}

void CPageInfoDlg::done(int result)
{
    ReleaseBuffer();
    QDialog::done(result);
}

void CPageInfoDlg::ReleaseBuffer()
{
    if (m_nLabelBuffer < 0)
        return;
    // Playback on the buffer is stopped before it is closed, and the -1 below makes a second call
    // harmless.
    theAudioCtl.StopBuffer(m_nLabelBuffer);
    theAudioCtl.CloseBuffer(m_nLabelBuffer);
    m_nLabelBuffer = -1;
}

bool CPageInfoDlg::eventFilter(QObject* watched, QEvent* event)
{
    const bool bText = watched == m_pText;
    if (bText || watched == m_pValue)
    {
        const auto take = [this, bText] { bText ? OnKillfocusText() : OnKillfocusValue(); };
        if (event->type() == QEvent::FocusOut)
            take();
        else if (event->type() == QEvent::KeyPress)
        {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter in a field takes the field; the dialog stays open until OK.
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
            {
                take();
                // Swallowing the key keeps it from reaching the dialog, where Enter would press
                // the default button. Focus changes are passed on.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
