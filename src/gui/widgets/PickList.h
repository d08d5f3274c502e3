#pragma once

#include <QHeaderView>
#include <QString>
#include <QTreeWidget>

// A list of one column to pick one entry from (the report list, the group list):
// no header shown, no tree lines, one row selected at a time, nothing edited in place.
inline void setUpPickList(QTreeWidget *list, const QString &header)
{
    list->setColumnCount(1);
    list->setHeaderLabels({header});
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setStretchLastSection(false);
}
