#pragma once
// The application object: owns the windows (the first created is the main window),
// ends the program when the main window closes, and reports any error that escapes an
// event handler in a box, after which the program goes on.

#include <QApplication>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TStartEntry;
class TUsageClock;
class TUsageKeeper;

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Creates a window, stores it in its global and takes ownership of it.
    template <class TForm>
    void CreateForm(TForm*& reference)
    {
        auto form = std::make_unique<TForm>();
        reference = form.get();
        if (!m_mainForm)
            m_mainForm = form.get();
        m_forms.push_back(OwnedForm{std::move(form), [&reference] { reference = nullptr; }});
    }

    // Shows the main window (`compact`: the small totals window alone) and runs the loop
    // until the main window closes.
    int Run(bool compact = false);

    // The last created first, each global cleared before its window goes; then the usage
    // keeper, whose end writes what it counted.
    void DestroyForms();

    // The keeping of daily usage, made with the windows and ended after them; none before.
    TUsageKeeper& KeepUsage();
    TUsageKeeper* UsageKeeper() const { return m_usage.get(); }
    // The desktop's entry that starts the program at log-in.
    TStartEntry& StartEntry() { return *m_startEntry; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void FinishUsage();
    void WriteUsage();

    struct OwnedForm {
        std::unique_ptr<QWidget> form;
        std::function<void()> forget;
    };
    QWidget* m_mainForm = nullptr;
    std::vector<OwnedForm> m_forms;
    std::unique_ptr<TUsageClock> m_clock;
    std::unique_ptr<TUsageKeeper> m_usage;
    std::unique_ptr<TStartEntry> m_startEntry;
};
