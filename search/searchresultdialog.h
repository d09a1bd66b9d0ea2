#ifndef SEARCHRESULTDIALOG_H
#define SEARCHRESULTDIALOG_H

#include <QDialog>
#include <QString>

// Shows the hits of one search as they arrive. Placeholder until the search is built.
class SearchResultDialog : public QDialog
{
    Q_OBJECT

public:
    SearchResultDialog(const QString& searchPath, QWidget* parent, Qt::WindowFlags flags);

private:
    QString m_searchPath;
};

#endif
