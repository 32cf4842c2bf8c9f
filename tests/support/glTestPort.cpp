#include "tests/support/glTestPort.h"

#include <QCoreApplication>

namespace {

// The port's texture table holds the names of every context, so they must all share one context
// group. Qt takes the attribute only before the application object exists: static initialisation.
const bool kSharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

GlTestPort::GlTestPort(const QSize& size) : m_gl(size) {}
