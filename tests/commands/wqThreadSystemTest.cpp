// The external-program thread against a /bin/sh stand-in that records its arguments.
#include "commands/wqThreadSystem.h"
#include "tests/commands/meshJobTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The spy is connected before the start, so even a program that ends at once is noticed. After 20
// seconds the wait fails the test but does not stop the function, which still returns the exit
// code as it stands.
int RunToEnd(CwqThreadSystem& thread) {
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start(QThread::InheritPriority);
    EXPECT_TRUE(finished.wait(20000));
    return thread.ExitCode();
}

TEST(ThreadSystem, PassesEveryArgumentAsItIsWithoutAShell) {
    const RecordingProgram program(QStringLiteral("exit 3"));
    // A shell would expand $HOME, split at the semicolon and strip the quotes. The empty argument
    // is recorded as "<>", whose two characters are just enough for the reader to keep it.
    const QStringList arguments{QStringLiteral("--kpbbox"),         QString(),
                                QStringLiteral("my house~.3dp"),    QStringLiteral("$HOME;rm -rf x"),
                                QStringLiteral("\"quoted\" 'too'"), QStringLiteral("ünïcode")};
    CwqThreadSystem thread(program.Program(), arguments);
    EXPECT_EQ(thread.ExitCode(), CwqThreadSystem::kNotEnded);
    EXPECT_EQ(RunToEnd(thread), 3);
    EXPECT_EQ(program.Arguments(), arguments);
}

TEST(ThreadSystem, AProgramThatCannotStartEndsTheThreadAtOnce) {
    const RecordingProgram folder;
    // The folder "missing" is never created, so the start itself fails.
    CwqThreadSystem thread(folder.Folder() + QStringLiteral("/missing/SkyloomBatch"),
                           {QStringLiteral("--runkp")});
    EXPECT_EQ(RunToEnd(thread), -2);
}

TEST(ThreadSystem, DeletedOnFinishedByItsStarter) {
    const RecordingProgram program;
    auto* thread = new CwqThreadSystem(program.Program(), {});
    // deleteLater needs a running event loop in the thread that owns the object; the wait on
    // `destroyed` below provides it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QSignalSpy destroyed(thread, &QObject::destroyed);
    thread->start();
    EXPECT_TRUE(destroyed.wait(20000));
    EXPECT_TRUE(program.Ran());
}

} // namespace
