// Row templates: a row reads exactly as the same template rendered by the page templates'
// Mustache, and what a row template cannot mean is refused when it is compiled.
#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>

#include "web/rows.hpp"

namespace {

using kp::web::RowTemplate;
using kp::web::RowValue;

const std::vector<std::string> FIELDS{"name", "n", "on", "off", "html"};

// The same row through kainjow, with numbers as text and flags as booleans, as View gives them.
std::string by_mustache(const std::string& text, const std::vector<RowValue>& row) {
    kainjow::mustache::data data;
    for (size_t i = 0; i < FIELDS.size(); ++i) {
        const RowValue& v = row[i];
        if (v.kind == RowValue::Kind::Text) data.set(FIELDS[i], std::string(v.text));
        else if (v.kind == RowValue::Kind::Number) data.set(FIELDS[i], std::to_string(v.number));
        else data.set(FIELDS[i], v.flag);
    }
    return kainjow::mustache::mustache(text).render(data);
}

TEST(RowTemplate, ReadsAsThePageTemplatesRenderIt) {
    const std::vector<RowValue> row{"Zoë <b>&amp;</b> \"O'Neil\"", -42LL, true, false, "<i>raw</i>"};
    const char* const templates[] = {
        "<td>{{name}}</td>",
        "<td>{{{name}}}</td><td>{{& html}}</td>",
        "{{ n }} / {{n}}",
        "{{#on}}[on {{name}}]{{/on}}{{#off}}[off]{{/off}}",
        "{{^on}}[not on]{{/on}}{{^off}}[not off]{{/off}}",
        "{{#name}}text counts as shown{{/name}}{{#n}} and so does a number{{/n}}",
        "{{#on}}a{{#off}}b{{/off}}{{^off}}c{{#on}}d{{/on}}{{/off}}e{{/on}}f",
        "{{on}}{{off}}: flags show nothing",
        "multi\n  line {{name}}\n",
        "",
    };
    for (const char* text : templates) {
        SCOPED_TRACE(text);
        std::string out = "before|";
        RowTemplate(text, FIELDS).render(out, row);
        EXPECT_EQ(out, "before|" + by_mustache(text, row));
    }
}

TEST(RowTemplate, RefusesWhatItCannotMean) {
    const char* const templates[] = {
        "{{unknown}}", "{{#on}}open", "{{/on}}", "{{#on}}{{/off}}", "{{> partial}}", "{{! comment}}", "{{name", "{{}}",
        "<tr>\n  {{#on}}\n  <td>x</td>\n  {{/on}}\n</tr>",  // a line Mustache would drop
    };
    for (const char* text : templates) EXPECT_ANY_THROW(RowTemplate(text, FIELDS)) << text;
}

}  // namespace
