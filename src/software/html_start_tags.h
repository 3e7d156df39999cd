// The start tags of an HTML page, found by one linear pass without building a tree: a page of
// any shape (deep nesting above all) costs time in proportion to its length and no stack.
#pragma once

#include <functional>
#include <string_view>

namespace brevault {

// Calls `visit` with each start tag's lower-case name and its whole text ("<link ...>") in page
// order, until it returns false. Comments, doctypes and processing instructions are skipped, and
// so is the content of raw-text elements (script, style, textarea, title, ...) as a browser
// reads it; end tags are not reported. A tag cut off by the end of the page is not reported.
void ForEachStartTag(std::string_view html,
                     const std::function<bool(std::string_view name, std::string_view tag)>& visit);

}  // namespace brevault
