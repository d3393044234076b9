#pragma once

#include "app/dialogs/propertysheet.h"

#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The pages of the Meta Data sheet: three of text fields (the talking book's publication, its source
// publication, the recording agency of NLS books) and four of lists (creators with their roles, subjects,
// contributors, narrators). Typed text reaches the fields as typed.

// A page of text fields, each exchanged with one edit (a single line, or several for the long texts). The
// edits are known by the number of the control they stand for.
class CFieldPage : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CFieldPage(QWidget* parent = nullptr);

    void LoadControls() override;
    void StoreControls() override;
    // The edit of a field (a QLineEdit, or a QPlainTextEdit for a text of several lines); null for another
    // number.
    QWidget* Field(int controlId) const;
    // The text the edit shows now.
    QString FieldText(int controlId) const;

protected:
    // Adds a labelled edit for the field to the form; the label may carry a mnemonic ("&").
    QWidget* AddField(QFormLayout* form, int controlId, const QString& label, QString* field,
                      bool bMultiline = false);

private:
    struct SField
    {
        int nId;
        QString* pField;
        QWidget* pEdit;
    };
    std::vector<SField> m_fields;
};

// "DTB Publication Meta Data": the talking book's own publication data. The type of DTB is chosen from the
// five types; a type that is none of them stays as it was given unless another is chosen.
class CPpgMetaDtbPub : public CFieldPage
{
    Q_OBJECT
public:
    // Control numbers of the fields.
    static constexpr int kTitle = 1058;
    static constexpr int kIdentifier = 1061;
    static constexpr int kLanguage = 1018;
    static constexpr int kDate = 1010;
    static constexpr int kPublisher = 1014;
    static constexpr int kRevision = 1019;
    static constexpr int kRevisionDate = 1137;
    static constexpr int kTotalTime = 1127;
    static constexpr int kRights = 1122;
    static constexpr int kProducer = 1016;
    static constexpr int kProducedDate = 1126;
    static constexpr int kDescription = 1021;
    static constexpr int kRevisionDescription = 1210;

    explicit CPpgMetaDtbPub(QWidget* parent = nullptr);

    void OnInitDialog() override;
    // An identifier of blanks or none would go into the package, the NCX and every SMIL file: refused with
    // a message, the focus on "Identifier:".
    QWidget* CheckFields() override;
    // The type list's selection changed: the type is its text, empty without a selection.
    void OnSelchangeType();

    QComboBox* TypeList() const { return m_pType; }

    QString m_strTitle;
    QString m_strIdentifier;
    QString m_strLanguage;
    QString m_strDate;
    QString m_strPublisher;
    QString m_strRevision;
    QString m_strRevisionDate;
    QString m_strMultimediaType;
    QString m_strTotalTime;
    QString m_strRights;
    QString m_strProducer;
    QString m_strProducedDate;
    QString m_strDescription;
    QString m_strRevisionDescription;

private:
    QComboBox* m_pType = nullptr;
};

// "Source Publication Meta Data": the printed book the talking book was made from.
class CPpgMetaSrcPub : public CFieldPage
{
    Q_OBJECT
public:
    static constexpr int kSourceTitle = 1058;
    static constexpr int kSource = 1061;
    static constexpr int kSourcePublisher = 1014;
    static constexpr int kSourceDate = 1010;
    static constexpr int kSourceRights = 1122;
    static constexpr int kSourceEdition = 1128;

    explicit CPpgMetaSrcPub(QWidget* parent = nullptr);

    QString m_strSourceTitle;
    QString m_strSource;
    QString m_strSourcePublisher;
    QString m_strSourceDate;
    QString m_strSourceRights;
    QString m_strSourceEdition;
};

// "Special NLS Meta Data": the recording agency, for NLS books only.
class CNlsMetaPpg : public CFieldPage
{
    Q_OBJECT
public:
    static constexpr int kRecordingAgency = 1234;

    explicit CNlsMetaPpg(QWidget* parent = nullptr);

    QString m_strRecordingAgency;
};

// "Creators": names with their roles, two lists of equal length (a role may be empty). Edit takes the
// selected creator out into the edits; Add puts it back at the end.
class CPpgMetaCreators : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CPpgMetaCreators(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void LoadControls() override;
    void StoreControls() override;

    void OnAdd();
    void OnEdit();
    void OnRemove();

    QTreeWidget* List() const { return m_pList; }
    QLineEdit* NewCreatorEdit() const { return m_pNewCreator; }
    QLineEdit* RoleEdit() const { return m_pRole; }
    QPushButton* AddButton() const { return m_pAdd; }
    QPushButton* EditButton() const { return m_pEdit; }
    QPushButton* RemoveButton() const { return m_pRemove; }

    QStringList m_arrCreators;
    QStringList m_arrRoles;
    QString m_strNewCreator;
    QString m_strRole;

private:
    // The rows again from the lists; the current row stays where it was, within the new rows.
    void FillList();
    void RemoveAt(int row);

    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pNewCreator = nullptr;
    QLineEdit* m_pRole = nullptr;
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pEdit = nullptr;
    QPushButton* m_pRemove = nullptr;
};

// A page of one list of texts (subjects, contributors, narrators): Add appends the typed entry, Remove takes
// the selected one out.
class CPpgMetaEntries : public CPropertyPage
{
    Q_OBJECT
public:
    // The labels of the list and of the edit, with their mnemonics, and the list's column title.
    CPpgMetaEntries(const QString& listLabel, const QString& editLabel, const QString& column,
                    QWidget* parent = nullptr);

    void OnInitDialog() override;
    void LoadControls() override;
    void StoreControls() override;

    void OnAdd();
    void OnRemove();

    QTreeWidget* List() const { return m_pList; }
    QLineEdit* NewEntryEdit() const { return m_pNewEntry; }
    QPushButton* AddButton() const { return m_pAdd; }
    QPushButton* RemoveButton() const { return m_pRemove; }

    QStringList m_arrEntries;
    QString m_strNewEntry;

private:
    void FillList();

    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pNewEntry = nullptr;
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pRemove = nullptr;
};

class CPpgMetaSubjects : public CPpgMetaEntries
{
    Q_OBJECT
public:
    explicit CPpgMetaSubjects(QWidget* parent = nullptr);
};

class CPpgMetaContributors : public CPpgMetaEntries
{
    Q_OBJECT
public:
    explicit CPpgMetaContributors(QWidget* parent = nullptr);
};

class CPpgMetaNarrators : public CPpgMetaEntries
{
    Q_OBJECT
public:
    explicit CPpgMetaNarrators(QWidget* parent = nullptr);
};
