#include "melkaron/app/testhooks.h"

#include "melkaron/app/firstpaint.h"
#include "melkaron/app/testjournal.h"

namespace melkaron {

void installTestHooks(QApplication& app) {
    // They live as long as the program.
    static ExitAfterFirstPaint exitAfterFirstPaint("CTovarView", "melkaron::StartPicture");
    exitAfterFirstPaint.installIfAsked(app);
    static TestJournal journal;
    journal.installIfAsked(app);
}

}  // namespace melkaron
