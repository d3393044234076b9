#pragma once

#include <QDialog>

class CDTBTagSet;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// The Edit Nav Point dialog: a nav point's label and NCX class, whether it belongs to the NCX, and the dtbook
// element type it marks, chosen from the document's tag table with the element's name and description shown.
// The caller fills the members, runs it and applies them on OK; Cancel hands nothing back.
class CEditItemDlg : public QDialog
{
    Q_OBJECT
public:
    // The first entry of the element list: no element type.
    static constexpr const char* kNone = "(none)";

    CEditItemDlg(const CDTBTagSet* tags, QWidget* parent = nullptr);

    // In before the dialog runs, out after OK (label and class even while "Include in NCX" is unticked).
    QString m_strLabel;
    QString m_strClass;
    bool m_bIncludeInNcx = false;
    // The point's element type in; out the chosen one ("(none)" for none). A type the table does not hold
    // stays as it is unless another is chosen.
    QString m_strElementType;
    QString m_strDescription;

    QLineEdit* LabelEdit() const { return m_pLabel; }
    QLineEdit* ClassEdit() const { return m_pClass; }
    QCheckBox* IncludeBox() const { return m_pInclude; }
    QComboBox* ElementCombo() const { return m_pElement; }
    QPlainTextEdit* DescriptionBox() const { return m_pDescription; }

    // Takes the controls' values into the members first.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Fills the controls from the members (once, when first shown).
    void InitDialog();
    void OnSelchangeElementType();
    void OnIncludeInNcx();
    void PullControls();

    const CDTBTagSet* m_pTags = nullptr;
    bool m_bInitialised = false;
    QLineEdit* m_pLabel = nullptr;
    QLineEdit* m_pClass = nullptr;
    QCheckBox* m_pInclude = nullptr;
    QComboBox* m_pElement = nullptr;
    QPlainTextEdit* m_pDescription = nullptr;
};
