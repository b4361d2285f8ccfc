#pragma once
// Starting the desktop-widget host (brimvale-widgets, beside the running
// program) for a home. A host that runs already for that home takes the
// request over, so starting is always safe.

#include <string>

#include <QStringList>

namespace brimvale {

// Starts `brimvale-widgets --home HOME ARGS...` detached; false (with a line
// on standard error) when it cannot be started.
bool startWidgetHost(const std::string& home, const QStringList& args);

}  // namespace brimvale
