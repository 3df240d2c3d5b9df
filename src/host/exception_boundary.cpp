/*
 * Turns the exception currently being handled into text for a HelperError, so it must be called
 * from inside a catch block.
 */
#include "host/exception_boundary.hpp"

#include <windows.h>

#include <exception>
#include <new>

#include "common/os_error.hpp"

namespace tovenik::host {

std::string caught_exception_description() {
    try {
        // Rethrowing lets the catch clauses sort the exception by type; out of memory gets the
        // system's description.
        throw;
    } catch (const std::bad_alloc&) {
        return OsError{ERROR_NOT_ENOUGH_MEMORY}.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unexpected fault";
    }
}

HelperError caught_exception_error(std::string_view code, std::string_view stem) {
    return HelperError{code, std::string(stem) + ": " + caught_exception_description()};
}

}  // namespace tovenik::host
