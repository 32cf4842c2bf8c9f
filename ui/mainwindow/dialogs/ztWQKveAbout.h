#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class KveAboutUI;
}

// The about box: the banner, the about page and the build number. An "about.htm" beside the program
// replaces the built-in page.
class CztWQKveAbout : public QDialog {
    Q_OBJECT

public:
    explicit CztWQKveAbout(QWidget* parent = nullptr);
    ~CztWQKveAbout() override;

private:
    std::unique_ptr<Ui::KveAboutUI> m_pUi;
};
