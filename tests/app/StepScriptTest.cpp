// The journey runner the page tests walk with: a step that waits for a
// dialog to be gone runs only once the code that ran the dialog has taken
// its outcome. The script's tick can come in the same pass of the event loop
// as whatever ended the dialog (timers due together fire together); here the
// step before ends it, in the same tick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "PageDriver.h"
#include "UiTestSupport.h"

TEST(StepScript, AStepAfterADialogEndedSeesWhatItsCallerDidWithIt) {
    uitest::EnsureApp();
    QDialog dialog;
    bool outcomeTaken = false;
    // A page's way: run the dialog, then take its outcome.
    QTimer::singleShot(0, [&] {
        dialog.exec();
        outcomeTaken = true;
    });
    bool seen = false;
    UiScript script;
    script
        .Step(
            "dialog shown", [&] { return Modal<QDialog>() == &dialog; }, [&] { dialog.accept(); })
        .Step(
            "dialog gone", [] { return Modal<QDialog>() == nullptr; },
            [&] { seen = outcomeTaken; });
    ASSERT_TRUE(script.Run()) << script.Stuck();
    EXPECT_TRUE(seen);
}
