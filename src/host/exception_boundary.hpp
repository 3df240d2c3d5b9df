#pragma once
// What an exception becomes where it is stopped. Failures of the host are values; an
// exception means a fault (mostly an allocation that failed), and the boundary that stops it
// answers like the failing step's own errors, with this description as E.

#include <string>
#include <string_view>

#include "host/helper_error.hpp"

namespace tovenik::host {

// E for the exception being handled (call it inside a catch block only): a failed
// allocation as the system's out-of-memory error, another standard exception by its own
// text. Building the text may fail in turn; that exception goes on to the next boundary.
std::string caught_exception_description();

// HelperError{code, stem + ": " + E} for the exception being handled.
HelperError caught_exception_error(std::string_view code, std::string_view stem);

}  // namespace tovenik::host
