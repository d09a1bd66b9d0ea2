#include "shell/propertydialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStyle>

#include "shell/property.h"
#include "ui_propertydialog.h"

PropertyDialog::PropertyDialog(Property* property, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_ui(std::make_unique<Ui::PropertyDialog>())
    , m_property(property)
{
    m_ui->setupUi(this);
    m_ui->directoryChoseButton->setText(QString());
    m_ui->directoryChoseButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    connect(m_ui->directoryChoseButton, &QPushButton::clicked, this, &PropertyDialog::choseDirectory);
    fillFields();
}

PropertyDialog::~PropertyDialog() = default;

void PropertyDialog::accept()
{
    storeFields();
    QDialog::accept();
}

void PropertyDialog::reject()
{
    QDialog::reject();
}

void PropertyDialog::choseDirectory()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Open Directory"), QDir::homePath(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled chooser answers with an empty text; the field keeps what it had, so that OK does not quietly
    // make the working folder the picture folder.
    if (!chosen.isEmpty())
        m_ui->chosedDirectory->setText(QDir::toNativeSeparators(chosen));
}

void PropertyDialog::fillFields()
{
    m_ui->chosedDirectory->setText(QDir::toNativeSeparators(m_property->pictureDirectory().absolutePath()));
    // The spin box clamps a stored delay outside its range to the nearest bound.
    m_ui->slideShowTimeoutSpinBox->setValue(m_property->slideShowJumpDelay());
    m_ui->showPictureScaledCheckBox->setChecked(m_property->showPictureScaled());
    m_ui->autoSaveImageCheckBox->setChecked(m_property->autoSaveImage());
}

void PropertyDialog::storeFields()
{
    // Stored as typed, without a test; an empty field names the working folder.
    m_property->setPictureDirectory(QDir(QDir::fromNativeSeparators(m_ui->chosedDirectory->text())));
    m_property->setSlideShowJumpDelay(static_cast<qint16>(m_ui->slideShowTimeoutSpinBox->value()));
    m_property->setShowPictureScaled(m_ui->showPictureScaledCheckBox->isChecked());
    m_property->setAutoSaveImage(m_ui->autoSaveImageCheckBox->isChecked());
    m_property->save();
}
