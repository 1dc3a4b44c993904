#pragma once
// The machine's name as the user knows it: the pretty host name that hostnamectl shows
// (PRETTY_HOSTNAME in /etc/machine-info), else the host name.

#include <optional>
#include <string>
#include <string_view>

namespace vantel::HostName {

// Read now, never cached; none when neither name is set.
std::optional<std::string> current();

// PRETTY_HOSTNAME from the text of a machine-info file (environment-file syntax: quotes and
// backslash escapes); none when absent or empty.
std::optional<std::string> prettyName(std::string_view machineInfo);

}  // namespace vantel::HostName
