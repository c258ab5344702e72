// HTML escaping for text placed into the program's own pages.
#pragma once

#include <string>
#include <string_view>

namespace ornel {

// & < > " ' become &amp; &lt; &gt; &quot; &#39; (the ampersand first).
std::string escape_html(std::string_view text);

// The four-character form used by page fragments: as escape_html, the apostrophe kept.
std::string html_escape(std::string_view text);

}  // namespace ornel
