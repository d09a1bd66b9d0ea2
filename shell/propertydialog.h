#ifndef PROPERTYDIALOG_H
#define PROPERTYDIALOG_H

#include <QDialog>

#include <memory>

class Property;

namespace Ui {
class PropertyDialog;
}

// The settings dialog over four of the settings: the picture folder, the slide-show delay, showing pictures
// scaled and saving rotated pictures automatically. Accepting stores them and writes all settings; cancelling
// changes nothing.
class PropertyDialog : public QDialog
{
    Q_OBJECT

public:
    // property is not owned and must outlive the dialog.
    explicit PropertyDialog(Property* property, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~PropertyDialog() override;

public slots:
    void accept() override;
    void reject() override;
    void choseDirectory();

private:
    void fillFields();
    void storeFields();

    std::unique_ptr<Ui::PropertyDialog> m_ui;
    Property* m_property;
};

#endif
