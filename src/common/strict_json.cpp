/*
 * Runs nlohmann's SAX parser behind a byte-order-mark check and an exception barrier, and builds a
 * generic JSON value from SAX events. JsonValueBuilder keeps a stack of pointers to the open
 * containers. Each scalar or new container goes into the innermost one; in an object, key() first
 * reserves the member slot that the next value fills. end_container pops a level. The root lives
 * in root_, and done_ turns true once a scalar root arrives or the outermost container closes.
 */
#include "common/strict_json.hpp"

namespace tovenik {

bool strict_sax_parse(std::string_view text, JsonSax& handler) {
    // nlohmann skips a byte-order mark silently; the documents here must not carry one.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        return false;
    }
    try {
        // The final true is nlohmann's strict flag, so anything but white space after the value
        // fails the parse.
        return nlohmann::json::sax_parse(text.begin(), text.end(), &handler,
                                         nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        return false;  // e.g. allocation failure inside the parser
    }
}

bool JsonValueBuilder::put(nlohmann::json&& value) {
    // An empty stack means this value is the root: a scalar root completes the value at once,
    // while a container root becomes the first open level.
    if (stack_.empty()) {
        root_ = std::move(value);
        done_ = !root_.is_structured();
        if (root_.is_structured()) stack_.push_back(&root_);
        return true;
    }
    nlohmann::json& parent = *stack_.back();
    nlohmann::json* slot;
    // The pointer to an appended element stays valid even though the array may grow again, because
    // the parent only grows after this child has closed and left the stack.
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        slot = &parent.back();
    } else {
        *pending_member_ = std::move(value);
        slot = pending_member_;
    }
    // A container becomes the new innermost level, so every event up to its end_container lands
    // inside it.
    if (slot->is_structured()) stack_.push_back(slot);
    return true;
}

bool JsonValueBuilder::null() { return put(nullptr); }
bool JsonValueBuilder::boolean(bool value) { return put(value); }
bool JsonValueBuilder::number_integer(std::int64_t value) { return put(value); }
bool JsonValueBuilder::number_unsigned(std::uint64_t value) { return put(value); }
bool JsonValueBuilder::number_float(double value) { return put(value); }
bool JsonValueBuilder::string(std::string& value) { return put(std::move(value)); }
bool JsonValueBuilder::start_object() { return put(nlohmann::json::object()); }
bool JsonValueBuilder::start_array() { return put(nlohmann::json::array()); }

bool JsonValueBuilder::key(std::string& name) {
    // operator[] reuses an existing member, so a repeated name keeps its last value.
    pending_member_ = &(*stack_.back())[name];
    *pending_member_ = nullptr;
    return true;
}

bool JsonValueBuilder::end_container() {
    // Closing the outermost container empties the stack, and that is the only point where a
    // structured value counts as complete.
    stack_.pop_back();
    done_ = stack_.empty();
    return true;
}

}  // namespace tovenik
