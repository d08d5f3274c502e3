#pragma once

#include "callpoints/clsCallPointGroupItems.h"
#include "callpoints/clsCallPoints.h"
#include "database/DbConnection.h"

#include <QDialog>
#include <QTimer>

class CallPointModel;
class DbJobQueue;
class FennicSearch;
class Prompts;
class QComboBox;
class QFrame;
class QPushButton;
class QTreeView;

// The call point editor: lists the call points of one group, filtered by a name
// search, and adds (one, or a numbered run), renames in place, removes, saves,
// exports and imports them. It works on its own copy of the call point and
// group lists, loaded when it opens; changes not saved are dropped on close
// (Close, or Esc through the dialog's reject, which closes it).
//
// Its reads and writes run one at a time off the window's thread, on a connection
// of the window's own; meanwhile the window shows the wait cursor and the commands
// that would start another are disabled. The list and its model are only ever
// touched on the window's thread: a job works on a copy and hands its rows back whole.
class frmCallPoints : public QDialog
{
    Q_OBJECT

Q_SIGNALS:
    // The load that Load started has ended; false when a list could not be read
    // (the user has been told).
    void Loaded(bool ok);

public:
    explicit frmCallPoints(Prompts &prompts, QWidget *parent = nullptr);
    ~frmCallPoints() override;
    Q_DISABLE_COPY_MOVE(frmCallPoints)

    // The database the lists use (through a connection of the window's own, to the
    // same database); given before Load.
    void Init(DbConnectionPtr conn);
    // Starts loading both lists; when read, fills the group box and lists the first
    // group. Loaded tells the end.
    void Load();
    // A read or write of the lists is under way.
    bool isBusy() const;

    // Rebuilds the list for the selected group and the search text. Afterwards it
    // selects the call point with selectNumber, else (keepSelection) the one
    // selected before, else the first row.
    void RefreshCallPointList(bool keepSelection, const QString &selectNumber);

    struct AddResult
    {
        QString number; // the number to select; empty when the add ended without one
        bool added{false};
    };
    // Asks for one number and adds it, named after its predecessor.
    AddResult AddSingleCallPoint();
    // Asks for a run of call points and adds them, renaming existing ones on request.
    void AddMultipleCallPoints();
    void LoadGroupings();

    // "+" released with these modifiers: exactly Ctrl or exactly Alt adds a run,
    // anything else one call point.
    void addCallPoints(Qt::KeyboardModifiers modifiers);
    // "-" released, or Delete in the list: removes the selected call point after asking.
    void removeSelected();
    // Writes the list, pending renames as they stand, to a file the user names.
    void exportCallPoints();
    // After asking, adds and renames the call points of a file the user names.
    void importCallPoints();
    // Opens the preview of the call point listing report, as saved.
    void printListing();

    // The name for a call point that follows one with this name: a trailing
    // number counts on (Bathroom 5 gives Bathroom 6, Room 09 gives Room 10);
    // a name without one is kept.
    static QString successorName(const QString &predecessor);

    clsCallPoints &callPoints() { return m_points; }
    CallPointModel *model() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int selectedRow() const;
    void selectRow(int row);
    void editSelectedName();
    void rename(int row);
    void save();
    // Writes what the list holds now, off the window's thread; failure is the message's
    // first line when it fails.
    void saveRows(const QString &failure);
    void saveRows(const QString &failure, RowSet::Snapshot sent);
    void busyChanged(bool busy);
    void reportFailure(const QString &what, const QString &error);
    void resizeControls();
    // The file dialog for both; empty text when the user cancelled it.
    QString browse(bool save);

    Prompts &m_prompts;
    DbConnectionPtr m_conn;
    DbJobQueue *m_jobs{nullptr};
    // A save was asked for while a job ran: it runs once that job has answered.
    bool m_saveAgain{false};
    clsCallPoints m_points;
    clsCallPointGroupItems m_groups;
    CallPointModel *m_model{nullptr};
    // The modifiers of the last mouse release over "+", for its click.
    Qt::KeyboardModifiers m_addModifiers;
    bool m_addByMouse{false};

    QComboBox *cboGroupings{nullptr};
    FennicSearch *txtSearch{nullptr};
    QTreeView *lvwItems{nullptr};
    QFrame *tblActions{nullptr};
    QPushButton *cmdAdd{nullptr};
    QPushButton *cmdRemove{nullptr};
    QPushButton *cmdSave{nullptr};
    QPushButton *cmdPrint{nullptr};
    QPushButton *cmdExport{nullptr};
    QPushButton *cmdImport{nullptr};
    QPushButton *cmdClose{nullptr};
    QTimer timSearch;
};
