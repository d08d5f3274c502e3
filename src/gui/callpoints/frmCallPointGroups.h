#pragma once

#include "callpoints/clsCallPointGroupItems.h"
#include "database/DbConnection.h"

#include <QWidget>

class DbJobQueue;
class Prompts;
class QLabel;
class QPushButton;
class QTreeWidget;

// The call point groups window: lists every group as "Name (Start - End)" and
// lets an administrator add and delete groups. Adds are saved at once and
// deletions act on the table at once, so the window never holds pending
// changes. It loads its own group list when it opens and shows changes made
// elsewhere only when opened again.
//
// Its reads and writes run one at a time off the window's thread, on a connection
// of the window's own, each on a copy of the list that comes back whole; meanwhile
// the window shows the wait cursor and "+" and "-" are disabled.
class frmCallPointGroups : public QWidget
{
    Q_OBJECT

Q_SIGNALS:
    // The load that Load started has ended; false when the list could not be read
    // (the user has been told).
    void Loaded(bool ok);

public:
    // Questions, input boxes and failure messages go through prompts (the
    // desktop's dialogs, or a test's script).
    explicit frmCallPointGroups(Prompts &prompts, QWidget *parent = nullptr);
    ~frmCallPointGroups() override;
    Q_DISABLE_COPY_MOVE(frmCallPointGroups)

    // The database the list uses (through a connection of the window's own, to the
    // same database); the main window hands it again when the window is asked for
    // while open (the list is not reloaded then).
    void Init(DbConnectionPtr conn);
    // Starts loading the group list; once read, fills the list view. Loaded tells the end.
    void Load();
    // A read or write of the list is under way.
    bool isBusy() const;

    // "+": asks for the name, the start and the end; a blank, non-numeric or
    // out-of-range answer ends the add without change.
    void Add();
    // "-": asks before deleting the selected group; call points are untouched.
    void Remove();
    // Clears the list view and adds a row per group, in the list's order.
    void RefreshGroupList();

    // The list key of a row ("k" and the group's id); empty for a row not there.
    QString keyOf(int row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ResizeControls();
    void showFailure(const QString &what, const QString &error);
    void busyChanged(bool busy);

    Prompts &m_prompts;
    DbConnectionPtr m_conn;
    DbJobQueue *m_jobs{nullptr};
    clsCallPointGroupItems m_groups;

    QLabel *Label1{nullptr};
    QTreeWidget *lvwItems{nullptr};
    QPushButton *cmdAdd{nullptr};
    QPushButton *cmdRemove{nullptr};
};
