#include "admin/backup_file.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <unordered_set>

#include "admin/logo.hpp"
#include "pages/accounts.hpp"
#include "storage/logo.hpp"
#include "storage/settings.hpp"
#include "tournament/ko_record.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::admin {

namespace {

using storage::BackupRows;
using storage::BackupValue;
using json = nlohmann::json;

// What a column may hold; a column's name means the same in every table.
enum class Rule { Id, Name, Email, Hash, Flag, Stamp, Group, MatchIndex, KoMatch, Goals, Team, Key, Value };
struct ColumnRule {
    Rule rule;
    bool required;
};

const ColumnRule& rule_of(std::string_view column) {
    static const std::map<std::string_view, ColumnRule> rules{
        {"id", {Rule::Id, true}},
        {"participant_id", {Rule::Id, true}},
        {"name", {Rule::Name, true}},
        {"email", {Rule::Email, true}},
        {"password_hash", {Rule::Hash, true}},
        {"approved", {Rule::Flag, false}},
        {"unlocked", {Rule::Flag, false}},
        {"paid", {Rule::Flag, false}},
        {"created_at", {Rule::Stamp, false}},
        {"updated_at", {Rule::Stamp, false}},
        {"grp", {Rule::Group, true}},
        {"match_idx", {Rule::MatchIndex, true}},
        {"match_id", {Rule::KoMatch, true}},
        {"home_goals", {Rule::Goals, false}},
        {"away_goals", {Rule::Goals, false}},
        {"pos1", {Rule::Team, false}},
        {"pos2", {Rule::Team, false}},
        {"pos3", {Rule::Team, false}},
        {"pos4", {Rule::Team, false}},
        {"penalty_winner", {Rule::Team, false}},
        {"winner", {Rule::Team, false}},
        {"key", {Rule::Key, true}},
        {"value", {Rule::Value, true}},
    };
    return rules.at(column);
}

constexpr long long MAX_ID = 2147483647;
constexpr size_t MAX_STAMP = 40, MAX_KEY = 200, MAX_VALUE = 1 << 20;
// A password hash is shorter than the hashing library's limit (crypto_pwhash_STRBYTES, 128).
constexpr size_t MAX_HASH = 127;
// The file, a table's list, a row: a value nested deeper can only be a mistake or an attack.
constexpr int MAX_DEPTH = 3;

bool plain_text(const BackupValue& v, size_t min, size_t max) {
    return v.kind == BackupValue::Kind::Text && text::utf8_length(v.text) >= min && text::utf8_length(v.text) <= max &&
           !text::has_control(v.text);
}

bool integer_in(const BackupValue& v, long long min, long long max) {
    return v.kind == BackupValue::Kind::Integer && v.integer >= min && v.integer <= max;
}

const std::set<std::string, std::less<>>& teams() {
    static const std::set<std::string, std::less<>> all = [] {
        std::set<std::string, std::less<>> out;
        for (const auto& [grp, members] : tournament::GROUPS) out.insert(members.begin(), members.end());
        return out;
    }();
    return all;
}

// Whether a column's value keeps its rule.
Checked<> check_column(std::string_view column, const BackupValue& v) {
    const ColumnRule& r = rule_of(column);
    const std::string name(column);
    if (v.is_null() && r.required) return Refusal{name + " ontbreekt."};
    if (v.is_null()) return {};
    switch (r.rule) {
        case Rule::Id:
            if (integer_in(v, 1, MAX_ID)) return {};
            return Refusal{name + " moet een geheel getal van 1 tot en met " + std::to_string(MAX_ID) + " zijn."};
        case Rule::Name:
            if (plain_text(v, 1, pages::MAX_NAME)) return {};
            return Refusal{name + " moet een tekst van 1 tot en met 60 tekens zijn, zonder stuurtekens."};
        case Rule::Email:
            if (plain_text(v, 1, pages::MAX_EMAIL) && text::trim(v.text) == v.text && pages::valid_email(v.text)) return {};
            return Refusal{name + " is geen geldig e-mailadres."};
        case Rule::Hash:
            if (plain_text(v, 1, MAX_HASH) && v.text.size() <= MAX_HASH) return {};
            return Refusal{name + " moet een tekst van 1 tot en met 127 tekens zijn, zonder stuurtekens."};
        case Rule::Flag:
            if (integer_in(v, 0, 1)) return {};
            return Refusal{name + " moet 0, 1 of null zijn."};
        case Rule::Stamp:
            if (plain_text(v, 0, MAX_STAMP)) return {};
            return Refusal{name + " moet een tijdstip als tekst zijn (hoogstens 40 tekens), of null."};
        case Rule::Group:
            if (v.kind == BackupValue::Kind::Text && tournament::group_index(v.text)) return {};
            return Refusal{name + " moet een groepsletter van A tot en met L zijn."};
        case Rule::MatchIndex:
            if (integer_in(v, 0, tournament::MATCHES_PER_GROUP - 1)) return {};
            return Refusal{name + " moet een wedstrijdnummer van 0 tot en met 5 zijn."};
        case Rule::KoMatch:
            if (integer_in(v, tournament::FIRST_KO, tournament::LAST_KO)) return {};
            return Refusal{name + " moet een knock-outwedstrijd van 73 tot en met 103 zijn."};
        case Rule::Goals:
            if (integer_in(v, 0, MAX_GOALS)) return {};
            return Refusal{name + " moet een aantal doelpunten van 0 tot en met 30 zijn, of null."};
        case Rule::Team:
            if (v.kind == BackupValue::Kind::Text && (v.text.empty() || teams().count(v.text))) return {};
            return Refusal{name + " moet een land van het toernooi zijn, leeg of null."};
        case Rule::Key:
            if (plain_text(v, 1, MAX_KEY)) return {};
            return Refusal{name + " moet een tekst van 1 tot en met 200 tekens zijn, zonder stuurtekens."};
        case Rule::Value:
            if (v.kind == BackupValue::Kind::Text && v.text.size() <= MAX_VALUE && v.text.find('\0') == std::string_view::npos)
                return {};
            return Refusal{name + " moet een tekst van hoogstens 1 MB zijn, zonder NUL-tekens."};
    }
    return {};
}

// A group's ranking: teams of that group, none twice; empty places are allowed.
Checked<> check_ranking(const BackupRows& rows, size_t row, size_t grp_column) {
    const std::string grp(rows.value(row, grp_column).text);
    const auto& members = tournament::GROUPS.at(grp);
    std::set<std::string_view> seen;
    for (size_t c = grp_column + 1; c < grp_column + 5; ++c) {
        const BackupValue v = rows.value(row, c);
        if (v.is_null() || v.text.empty()) continue;
        if (std::find(members.begin(), members.end(), v.text) == members.end())
            return Refusal{"pos" + std::to_string(c - grp_column) + " is geen land van groep " + grp + "."};
        if (!seen.insert(v.text).second) return Refusal{"een land staat twee keer in de rangorde."};
    }
    return {};
}

std::optional<int> goals(const BackupValue& v) {
    return v.is_null() ? std::nullopt : std::optional<int>(static_cast<int>(v.integer));
}

// A knock-out prediction or result from the columns home_goals onward.
KoRecord ko_record(const BackupRows& rows, size_t row, size_t home_column) {
    return {goals(rows.value(row, home_column)), goals(rows.value(row, home_column + 1)),
            std::string(rows.value(row, home_column + 2).text), std::string(rows.value(row, home_column + 3).text)};
}

bool whole_number_text(std::string_view s) {
    return !s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The rules of settings whose values are more than text to their readers; the logo address is
// checked once the whole file is read (it may not name the file's own site address either).
Checked<> check_setting(std::string_view key, std::string_view value) {
    // As the logo and reminder pages take them, so that every pool's own backup comes back.
    if (key == "navbar_logo_text" && text::utf8_length(value) > MAX_LOGO_TEXT)
        return Refusal{"de tekst naast het logo mag hoogstens 40 tekens zijn."};
    if (key == "site_url" && !storage::valid_site_url(value))
        return Refusal{"de site-URL moet een adres zijn dat met http:// of https:// begint."};
    // Empty means the start password; whether the pool may go back to it is the restore's to decide.
    if (key == "admin_password_hash" && !value.empty() &&
        (!value.starts_with("$argon2") || value.size() > MAX_HASH || text::has_control(value)))
        return Refusal{"het beheerderswachtwoord is geen wachtwoord-hash van dit programma."};
    if ((key == storage::ADMIN_SESSION_GEN || key.starts_with("session_gen_pid_")) && !whole_number_text(value))
        return Refusal{"een sessiegeneratie moet een geheel getal van 0 of meer zijn."};
    return {};
}

// A flash lives in the session cookie, which browsers drop beyond 4 KB.
constexpr size_t MAX_DESCRIPTION = 200;

// A file that is no UTF-8 JSON text. The parser's description quotes the file, so it is cut short
// and kept valid UTF-8 (a quote may end inside a character).
Refusal unreadable(std::string description) {
    if (!text::valid_utf8(description))
        std::erase_if(description, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return Refusal{"Ongeldig JSON: " + text::utf8_prefix(description, MAX_DESCRIPTION)};
}

// A scalar of the file as the parser hands it on.
struct Scalar {
    enum class Kind { Null, Integer, Text, Other } kind;
    long long integer = 0;
    std::string_view text = {};
};

// Reads the file as the parser goes (nlohmann's SAX interface): every row is checked when its
// object closes, and the first false ends the parse.
class Reader {
public:
    explicit Reader(BackupFile& out) : out_(out) {
        out_.content = storage::empty_backup_content();
        out_.duplicates.assign(tables().size(), 0);
        keys_.resize(tables().size());
    }

    // Why the parse stopped; absent when it did not.
    const std::optional<Refusal>& refusal() const { return refusal_; }

    bool null() { return scalar({Scalar::Kind::Null}); }
    bool boolean(bool) { return scalar({Scalar::Kind::Other}); }
    bool number_integer(json::number_integer_t v) { return scalar({Scalar::Kind::Integer, v}); }
    bool number_unsigned(json::number_unsigned_t v) {
        if (v > static_cast<json::number_unsigned_t>(INT64_MAX)) return scalar({Scalar::Kind::Other});
        return scalar({Scalar::Kind::Integer, static_cast<long long>(v)});
    }
    bool number_float(json::number_float_t, const std::string&) { return scalar({Scalar::Kind::Other}); }
    bool string(std::string& s) { return scalar({Scalar::Kind::Text, 0, s}); }
    bool binary(json::binary_t&) { return scalar({Scalar::Kind::Other}); }

    bool start_object(std::size_t) {
        if (depth_ == 0) return enter();
        if (in_table() && depth_ == 1) return fail(std::string(table().name) + " is geen lijst.");
        if (in_table() && depth_ == 2) {
            ++element_;
            rows().add_row();
            row_columns_ = 0;
            return enter();
        }
        return nested();
    }
    bool start_array(std::size_t) {
        if (depth_ == 0) return fail("de backup is geen JSON-object.");
        if (in_table() && depth_ == 1) {
            element_ = 0;
            return enter();
        }
        if (in_table() && depth_ == 2) return not_an_object();
        return nested();
    }
    bool key(std::string& k) {
        if (depth_ == 1) return top_level_member(k);
        if (!in_table() || depth_ != 3) return true;
        const auto& columns = table().columns;
        const auto at = std::find(columns.begin(), columns.end(), std::string_view(k));
        column_ = at == columns.end() ? -1 : static_cast<int>(at - columns.begin());
        if (column_ >= 0) {
            const uint32_t bit = 1u << column_;
            if (row_columns_ & bit) return fail(where() + k + " staat twee keer in het element.");
            row_columns_ |= bit;
        }
        return true;
    }
    bool end_object() {
        if (in_table() && depth_ == 3 && !row_done()) return false;
        --depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        refusal_ = unreadable(e.what());
        return false;
    }

private:
    static const std::vector<storage::BackupTable>& tables() { return storage::backup_tables(); }
    bool in_table() const { return table_ >= 0; }
    const storage::BackupTable& table() const { return tables()[static_cast<size_t>(table_)]; }
    BackupRows& rows() { return out_.content.tables[static_cast<size_t>(table_)]; }
    std::string where() const { return std::string(table().name) + ", element " + std::to_string(element_) + ": "; }

    bool fail(const std::string& why) {
        refusal_ = not_restored(why);
        return false;
    }
    bool enter() {
        ++depth_;
        return true;
    }
    // A list or object inside another member than a table, or inside a row's value.
    bool nested() {
        if (in_table() && depth_ == 3)
            return column_ < 0 ? fail(where() + "het element bevat een lijst of object.") : not_scalar();
        if (depth_ >= MAX_DEPTH) return fail("de backup is te diep genest: een backup heeft drie niveaus (bestand, lijst, rij).");
        return enter();
    }
    bool not_an_object() {
        ++element_;
        return fail(where() + "dit is geen object met de kolommen van een rij.");
    }
    bool not_scalar() {
        return fail(where() + table().columns[static_cast<size_t>(column_)] + " moet een geheel getal, een tekst of null zijn.");
    }

    bool top_level_member(const std::string& k) {
        const auto& all = tables();
        const auto at = std::find_if(all.begin(), all.end(), [&](const auto& t) { return k == t.name; });
        table_ = at == all.end() ? -1 : static_cast<int>(at - all.begin());
        export_date_ = k == "export_date";
        if ((in_table() || export_date_) && !top_members_.insert(k).second) return fail(k + " staat twee keer in de backup.");
        return true;
    }

    bool scalar(const Scalar& v) {
        if (depth_ == 0) return fail("de backup is geen JSON-object.");
        if (depth_ == 1) {
            if (export_date_ && v.kind == Scalar::Kind::Text) out_.content.export_date = text::utf8_prefix(v.text, 40);
            if (in_table() && v.kind != Scalar::Kind::Null) return fail(std::string(table().name) + " is geen lijst.");
            return true;
        }
        if (!in_table()) return true;
        if (depth_ == 2) return not_an_object();
        if (column_ < 0) return true;
        const auto column = static_cast<size_t>(column_);
        switch (v.kind) {
            case Scalar::Kind::Null: return true;
            case Scalar::Kind::Integer: rows().set(column, v.integer); return true;
            case Scalar::Kind::Text: rows().set(column, v.text); return true;
            case Scalar::Kind::Other: return not_scalar();
        }
        return true;
    }

    // The row just closed: checked, then kept, or left out when an earlier row has its key.
    bool row_done() {
        const BackupRows& r = rows();
        const size_t row = r.size() - 1;
        for (size_t c = 0; c < r.columns(); ++c)
            if (const auto checked = check_column(table().columns[c], r.value(row, c)); !checked)
                return fail(where() + checked.reason());
        if (const auto checked = check_row(row); !checked) return fail(where() + checked.reason());
        if (const Duplicate duplicate = duplicate_key(row); duplicate != Duplicate::None) {
            rows().drop_last_row();
            ++out_.duplicates[static_cast<size_t>(table_)];
            if (duplicate == Duplicate::Email) ++out_.duplicate_emails;
        }
        return true;
    }

    Checked<> check_row(size_t row) const {
        const std::string_view name = table().name;
        const BackupRows& r = out_.content.tables[static_cast<size_t>(table_)];
        if (name == "group_preds") return check_ranking(r, row, 1);
        if (name == "group_results") return check_ranking(r, row, 0);
        if (name == "settings") return check_setting(r.value(row, 0).text, r.value(row, 1).text);
        return {};
    }

    enum class Duplicate { None, Key, Email };
    // Keys packed into one number: ids are at most 31 bits, groups 4, match numbers 7.
    Duplicate duplicate_key(size_t row) {
        const BackupRows& r = rows();
        const std::string_view name = table().name;
        const auto num = [&](size_t c) { return static_cast<uint64_t>(r.value(row, c).integer); };
        const auto grp = [&](size_t c) { return static_cast<uint64_t>(*tournament::group_index(r.value(row, c).text)); };
        auto& keys = keys_[static_cast<size_t>(table_)];
        if (name == "settings") return setting_keys_.insert(std::string(r.value(row, 0).text)).second ? Duplicate::None : Duplicate::Key;
        uint64_t key = 0;
        if (name == "participants") key = num(0);
        if (name == "match_preds") key = num(0) << 16 | grp(1) << 8 | num(2);
        if (name == "group_preds") key = num(0) << 16 | grp(1) << 8;
        if (name == "ko_preds") key = num(0) << 16 | num(1);
        if (name == "match_results") key = grp(0) << 8 | num(1);
        if (name == "group_results") key = grp(0);
        if (name == "ko_results") key = num(0);
        if (keys.count(key)) return Duplicate::Key;
        // Registration stores addresses lower-cased; the database's NOCASE folds only ASCII.
        if (name == "participants" && !emails_.insert(text::lower(r.value(row, 2).text)).second) return Duplicate::Email;
        keys.insert(key);
        return Duplicate::None;
    }

    BackupFile& out_;
    std::optional<Refusal> refusal_;
    int depth_ = 0;
    int table_ = -1;   // the table whose member is being read; -1 for any other member
    int column_ = -1;  // the column of the row member being read; -1 for a member of another name
    bool export_date_ = false;
    size_t element_ = 0;  // 1-based, of the table's list
    std::set<std::string> top_members_;
    uint32_t row_columns_ = 0;  // the columns the open row has named, one bit each
    std::vector<std::unordered_set<uint64_t>> keys_;
    std::unordered_set<std::string> emails_, setting_keys_;
};

std::optional<size_t> setting_row(const BackupRows& settings, std::string_view key) {
    for (size_t r = 0; r < settings.size(); ++r)
        if (settings.value(r, 0).text == key) return r;
    return std::nullopt;
}

// The logo may name neither the pool's hosts nor the site address the file brings along.
Checked<> check_logo(const BackupRows& settings, std::vector<std::string> own_hosts) {
    const auto logo = setting_row(settings, "navbar_logo_url");
    if (!logo) return {};
    if (const auto site = setting_row(settings, "site_url"))
        if (const auto host = storage::url_host(settings.value(*site, 1).text)) own_hosts.push_back(*host);
    if (storage::valid_logo_address(settings.value(*logo, 1).text, own_hosts)) return {};
    return Refusal{"settings, navbar_logo_url: het logo moet een afbeelding zijn (data:image/…;base64) of het adres "
                   "van een afbeelding op een andere site (https:// of http://), geen adres van deze pool zelf."};
}

// One bracket of the file, the real one or a participant's: what gives its matches their teams,
// and its records.
struct FileBracket {
    RankingMap rankings;
    Best3Picks choices;
    std::map<int, KoRecord> records;
};

const BackupRows& table_rows(const storage::BackupContent& content, std::string_view name) {
    const auto& tables = storage::backup_tables();
    for (size_t t = 0; t < tables.size(); ++t)
        if (tables[t].name == name) return content.tables[t];
    throw std::logic_error("geen backup-tabel " + std::string(name));
}

Ranking ranking_of(const BackupRows& rows, size_t row, size_t grp_column) {
    Ranking ranking;
    for (size_t c = grp_column + 1; c < grp_column + 5; ++c) ranking.emplace_back(rows.value(row, c).text);
    return ranking;
}

// A record held to its own score against its match's teams as far as the file tells them. A slot
// the file leaves open (a table it does not bring) may hold any team, so the record only has to
// agree with itself for some team there. A record whose team does not play the match in the
// file's bracket is judged as with open slots: a pool holds such rows when its rankings changed
// after the bracket was saved, and its own backup must come back.
Checked<> check_ko_row(int mid, const KoRecord& record, std::string first, std::string second) {
    const auto plays = [&](const std::string& team) { return team.empty() || team == first || team == second; };
    if (!plays(record.winner) || !plays(record.pen)) first.clear(), second.clear();
    if (!first.empty() && !second.empty()) return tournament::check_ko_record(mid, record, first, second);
    // Stand-ins for an open slot: the teams the record names, else a name no team has.
    std::vector<std::string> names;
    for (const std::string& n : {record.winner, record.pen})
        if (!n.empty() && n != first && n != second) names.push_back(n);
    names.push_back("\x01");
    std::optional<Checked<>> first_refusal;
    for (const std::string& a : first.empty() ? names : std::vector<std::string>{first})
        for (const std::string& b : second.empty() ? names : std::vector<std::string>{second}) {
            if (a == b) continue;
            auto checked = tournament::check_ko_record(mid, record, a, b);
            if (checked) return {};
            if (!first_refusal) first_refusal = std::move(checked);
        }
    return first_refusal.value_or(Checked<>());
}

Checked<> check_bracket_records(const FileBracket& bracket) {
    WinnerMap winners;
    for (const auto& [mid, r] : bracket.records)
        if (!r.winner.empty()) winners[mid] = r.winner;
    for (const auto& [mid, r] : bracket.records) {
        const auto [first, second] = tournament::bracket_teams(mid, bracket.rankings, bracket.choices, winners);
        if (auto checked = check_ko_row(mid, r, first, second); !checked) return checked;
    }
    return {};
}

// Every knock-out record of the file, results and predictions, must let the team through that its
// own score (or shoot-out) sends through, in the bracket the file's own rows make.
Checked<> check_ko_records(const storage::BackupContent& content) {
    const BackupRows& settings = table_rows(content, "settings");
    const auto picks = [&](const std::string& key) {
        const auto row = setting_row(settings, key);
        return row ? storage::parse_best3(std::string(settings.value(*row, 1).text)).value_or(Best3Picks{}) : Best3Picks{};
    };

    FileBracket real;
    const BackupRows& group_results = table_rows(content, "group_results");
    for (size_t r = 0; r < group_results.size(); ++r)
        real.rankings[std::string(group_results.value(r, 0).text)] = ranking_of(group_results, r, 0);
    real.choices = picks("best3_picks");
    const BackupRows& ko_results = table_rows(content, "ko_results");
    for (size_t r = 0; r < ko_results.size(); ++r)
        real.records[static_cast<int>(ko_results.value(r, 0).integer)] = ko_record(ko_results, r, 1);
    if (const auto checked = check_bracket_records(real); !checked) return Refusal{"ko_results: " + checked.reason()};

    std::map<long long, FileBracket> predicted;
    const BackupRows& group_preds = table_rows(content, "group_preds");
    for (size_t r = 0; r < group_preds.size(); ++r)
        predicted[group_preds.value(r, 0).integer].rankings[std::string(group_preds.value(r, 1).text)] =
            ranking_of(group_preds, r, 1);
    const BackupRows& ko_preds = table_rows(content, "ko_preds");
    for (size_t r = 0; r < ko_preds.size(); ++r)
        predicted[ko_preds.value(r, 0).integer].records[static_cast<int>(ko_preds.value(r, 1).integer)] = ko_record(ko_preds, r, 2);
    for (auto& [pid, bracket] : predicted) {
        if (bracket.records.empty()) continue;
        bracket.choices = picks("ko_best3_pid_" + std::to_string(pid));
        if (const auto checked = check_bracket_records(bracket); !checked)
            return Refusal{"ko_preds, deelnemer " + std::to_string(pid) + ": " + checked.reason()};
    }
    return {};
}

}  // namespace

Refusal not_restored(const std::string& why) { return Refusal{"Backup niet hersteld: " + why + " Er is niets gewijzigd."}; }

Checked<BackupFile> read_backup_file(std::string_view content, const std::vector<std::string>& own_hosts) {
    if (!text::valid_utf8(content)) return unreadable("het bestand is geen UTF-8-tekst.");
    BackupFile file;
    Reader reader(file);
    if (!json::sax_parse(content.begin(), content.end(), &reader)) return *reader.refusal();
    const BackupRows& settings = file.content.tables.back();  // the last table of a backup
    if (const auto checked = check_logo(settings, own_hosts); !checked) return not_restored(checked.reason());
    if (const auto checked = check_ko_records(file.content); !checked) return not_restored(checked.reason());
    return file;
}

}  // namespace kp::admin
