/*
 * Reads the text of a pyproject.toml into a PyProjectDocument, or gives the first problem with its
 * key path and position. The text passes a nesting check, then the TOML parser, and the resulting
 * tree is walked by nested record readers, each driven by a small table of fields. One
 * SchemaReader goes through the whole walk, holding the current key path and the error. A reader
 * that returns false has already recorded that error, and its callers must stop and pass the false
 * on. Results are copied out of the tree, which can go away afterwards.
 */
#include "tarvex_python/intake/pyproject_schema.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>

#include <toml++/toml.h>

#include "tarvex_python/intake/toml_nesting.h"

namespace tarvex {
namespace {

// What a value is, in the words of the shape errors ("invalid type: integer `1`, ...").
std::string describe_value(const toml::node &node) {
  switch (node.type()) {
  case toml::node_type::string:
    return "string \"" + std::string(*node.as_string()) + "\"";
  case toml::node_type::integer:
    return "integer `" + std::to_string(node.as_integer()->get()) + "`";
  case toml::node_type::floating_point: {
    // The shortest form that reads back as the same number is written, which fits well within 64
    // characters; 1.5 gives `1.5` and 1.0 gives `1`.
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, node.as_floating_point()->get()).ptr;
    return "floating point `" + std::string(buffer, end) + "`";
  }
  case toml::node_type::boolean:
    return node.as_boolean()->get() ? "boolean `true`" : "boolean `false`";
  case toml::node_type::array:
    return "sequence";
  case toml::node_type::table:
    return "map";
  case toml::node_type::date:
    return "date";
  case toml::node_type::time:
    return "time";
  case toml::node_type::date_time:
    return "datetime";
  case toml::node_type::none:
    break;
  }
  return "value";
}

// Walks the document with the key path of the value being read, and holds the first error.
class SchemaReader {
public:
  // Set whenever a reading function returns false; the final step dereferences it on that promise.
  std::optional<PyProjectError> error;

  // Builds the message at once from the current path, so it must be called while the segments
  // leading to the node are still in place. It returns false so that a caller can report and stop
  // in one statement.
  bool fail(const toml::node &node, std::string detail) {
    std::string text = std::move(detail);
    std::string where;
    if (!path_.empty()) {
      where = "key `";
      // Keys are joined by dots, but an index attaches directly to what precedes it: "tool",
      // "tarvex", "exclude", "[1]" gives `tool.tarvex.exclude[1]`.
      for (size_t i = 0; i < path_.size(); ++i) {
        if (i && path_[i].front() != '[')
          where.push_back('.');
        where.append(path_[i]);
      }
      where.push_back('`');
    }
    const toml::source_position &at = node.source().begin;
    if (at.line != 0) {
      if (!where.empty())
        where.append(", ");
      where.append("line " + std::to_string(at.line) + ", column " + std::to_string(at.column));
    }
    if (!where.empty())
      text.append(" (" + where + ")");
    error = PyProjectError{std::move(text), static_cast<uint32_t>(at.line),
                           static_cast<uint32_t>(at.column)};
    return false;
  }

  bool wrong_type(const toml::node &node, std::string_view expected) {
    return fail(node,
                "invalid type: " + describe_value(node) + ", expected " + std::string(expected));
  }

  // Adds one step to the key path for as long as it lives. The destructor removes it on early
  // returns too, so the path is correct again for the next sibling; segments must be destroyed in
  // the reverse order of their creation.
  struct Segment {
    SchemaReader &reader;
    Segment(SchemaReader &r, std::string name) : reader(r) {
      reader.path_.push_back(std::move(name));
    }
    ~Segment() { reader.path_.pop_back(); }
  };

private:
  std::vector<std::string> path_;
};

using FieldReader = std::function<bool(SchemaReader &, const toml::node &)>;

struct FieldSpec {
  std::string_view name;  // the field's own name, used for duplicates
  std::string_view alias; // the other accepted spelling, or empty
  FieldReader read;
  // Read from an array too, by position. Keys added to a table after its positional form was
  // fixed are read from tables only, and come after the positional ones.
  bool by_position = true;
};

bool source_before(const toml::source_position &a, const toml::source_position &b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// A record: from a table by key (document order, so the first problem in the file is the one
// reported), or from an array by position, as the serialisation format allows.
bool read_record(SchemaReader &reader, const toml::node &node, std::string_view record,
                 std::span<const FieldSpec> fields) {
  if (const toml::array *array = node.as_array()) {
    // The count also serves as the end of the positional fields, which works only while they stand
    // before those marked false. In the project table, three of the four fields are positional and
    // "entry-points" is the one left out.
    size_t positional = static_cast<size_t>(std::count_if(
        fields.begin(), fields.end(), [](const FieldSpec &field) { return field.by_position; }));
    for (size_t i = 0; i < positional; ++i) {
      // The first index without an element equals the array's length. An empty array for the
      // pytest options gives "invalid length 0, expected struct PytestIniOptions with 1 element",
      // because "addopts" is not counted.
      if (i >= array->size()) {
        std::string expected = "struct " + std::string(record) + " with " +
                               std::to_string(positional) +
                               (positional == 1 ? " element" : " elements");
        return reader.fail(node, "invalid length " + std::to_string(i) + ", expected " + expected);
      }
      SchemaReader::Segment segment(reader, "[" + std::to_string(i) + "]");
      if (!fields[i].read(reader, *array->get(i)))
        return false;
    }
    return true;
  }
  const toml::table *table = node.as_table();
  if (!table)
    return reader.wrong_type(node, "struct " + std::string(record));

  // One recognised key of the table, with the index of its field. The pointers lead into the
  // table, which must stay alive and unchanged during the read.
  struct Hit {
    const toml::key *key;
    const toml::node *value;
    size_t field;
  };
  std::vector<Hit> hits;
  // The table is iterated in key order rather than file order, so the matches are gathered first
  // and sorted afterwards. A key that matches no field is ignored, which lets a file hold settings
  // meant for other tools.
  for (auto &&[key, value] : *table) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (key.str() == fields[i].name ||
          (!fields[i].alias.empty() && key.str() == fields[i].alias)) {
        hits.push_back({&key, &value, i});
        break;
      }
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
    return source_before(a.key->source().begin, b.key->source().begin);
  });
  std::vector<bool> seen(fields.size(), false);
  for (const Hit &hit : hits) {
    // The key is pushed as the file spells it, so an error under `target-python` shows that
    // spelling even though the field's own name has an underscore.
    SchemaReader::Segment segment(reader, std::string(hit.key->str()));
    // TOML itself refuses a key given twice, so this catches a field given under both spellings.
    // With `target_python` and then `target-python`, the second is reported as a duplicate of
    // `target_python`.
    if (seen[hit.field])
      return reader.fail(*hit.value,
                         "duplicate field `" + std::string(fields[hit.field].name) + "`");
    seen[hit.field] = true;
    if (!fields[hit.field].read(reader, *hit.value))
      return false;
  }
  return true;
}

// Accepts only a TOML string: a number or boolean is an error, not converted. The output is left
// untouched on failure.
bool read_string(SchemaReader &reader, const toml::node &node, std::string &out) {
  const toml::value<std::string> *value = node.as_string();
  if (!value)
    return reader.wrong_type(node, "a string");
  out = value->get();
  return true;
}

bool read_bool(SchemaReader &reader, const toml::node &node, bool &out) {
  const toml::value<bool> *value = node.as_boolean();
  if (!value)
    return reader.wrong_type(node, "a boolean");
  out = value->get();
  return true;
}

bool read_string_sequence(SchemaReader &reader, const toml::node &node,
                          std::vector<std::string> &out) {
  const toml::array *array = node.as_array();
  if (!array)
    return reader.wrong_type(node, "a sequence");
  out.clear();
  out.reserve(array->size());
  for (size_t i = 0; i < array->size(); ++i) {
    SchemaReader::Segment segment(reader, "[" + std::to_string(i) + "]");
    // The element is read straight into its new slot. On failure the list is left partly filled,
    // and the caller must discard it.
    if (!read_string(reader, *array->get(i), out.emplace_back()))
      return false;
  }
  return true;
}

// One string stands for a one-element list.
bool read_string_or_vec(SchemaReader &reader, const toml::node &node,
                        std::vector<std::string> &out) {
  if (const toml::value<std::string> *value = node.as_string()) {
    out.assign(1, value->get());
    return true;
  }
  if (const toml::array *array = node.as_array()) {
    // Copying stops at the first element that is not a string, which leaves the copy shorter than
    // the array. For ["a", 1] the sizes are 1 and 2, so the read fails below; an empty array gives
    // 0 and 0 and is accepted as an empty list.
    out.clear();
    out.reserve(array->size());
    for (const toml::node &element : *array) {
      const toml::value<std::string> *text = element.as_string();
      if (!text)
        break;
      out.push_back(text->get());
    }
    if (out.size() == array->size())
      return true;
  }
  // The error is placed on the whole value, not on the offending element, so the key path has no
  // index here, unlike in a plain string sequence.
  return reader.fail(node, "data did not match any variant of untagged enum StringOrVec");
}

// A table's keys with their values in the order the file gives them, so that the first problem
// in the file is the one reported.
std::vector<std::pair<const toml::key *, const toml::node *>>
entries_in_file_order(const toml::table &table) {
  // Holds pointers into the table, so the result is usable only while the table lives.
  std::vector<std::pair<const toml::key *, const toml::node *>> entries;
  for (auto &&[key, value] : table)
    entries.emplace_back(&key, &value);
  std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
    return source_before(a.first->source().begin, b.first->source().begin);
  });
  return entries;
}

// A map of names to values of one shape, in the order the file gives them.
template <typename Value, typename Read>
bool read_map(SchemaReader &reader, const toml::node &node,
              std::vector<std::pair<std::string, Value>> &out, Read read_value) {
  // Each key is accepted here, since the names are data chosen by the file, whereas a record picks
  // out the names it knows.
  const toml::table *table = node.as_table();
  if (!table)
    return reader.wrong_type(node, "a map");
  out.clear();
  for (auto [key, value] : entries_in_file_order(*table)) {
    SchemaReader::Segment segment(reader, std::string(key->str()));
    // Each value is built apart and appended only when its read succeeds, so the output has no
    // half-read entry, though it may keep the entries before the failing one.
    Value read{};
    if (!read_value(reader, *value, read))
      return false;
    out.emplace_back(std::string(key->str()), std::move(read));
  }
  return true;
}

bool read_script_table(SchemaReader &reader, const toml::node &node, ScriptTable &out) {
  return read_map(reader, node, out, read_string);
}

// `[project.entry-points]`: a map of groups, each a map of string values like a script table.
bool read_entry_point_tables(SchemaReader &reader, const toml::node &node,
                             EntryPointTables &out) {
  // The script table reader serves as the value reader here, so paths grow by two steps: a bad
  // value `n` in group `g` is reported under `project.entry-points.g.n`.
  return read_map(reader, node, out, read_script_table);
}

// Binds a field reader to an optional member.
template <typename T, typename F> FieldReader into(std::optional<T> &slot, F read) {
  // The slot is captured by reference, so the reader must not outlive the object holding it; the
  // field tables here are locals used up within the same call. The slot is assigned only after a
  // successful read and stays empty when the key is absent, which keeps "not given" apart from an
  // empty list or false.
  return [&slot, read](SchemaReader &reader, const toml::node &node) {
    T value{};
    if (!read(reader, node, value))
      return false;
    slot = std::move(value);
    return true;
  };
}

bool read_tool_tarvex(SchemaReader &reader, const toml::node &node, ToolTarvexTable &out) {
  // The order of these entries is also the meaning of the array form, so moving one changes which
  // element it reads. A new key belongs at the end with by_position set to false, or shorter
  // arrays that were accepted before would fail. Words such as the mode or the target version are
  // stored as plain strings; their values are not judged here.
  const FieldSpec fields[] = {
      {"src", {}, into(out.src, read_string_or_vec)},
      {"exclude", {}, into(out.exclude, read_string_sequence)},
      {"target_python", "target-python", into(out.target_python, read_string)},
      {"target_version", "target-version", into(out.target_version, read_string)},
      {"tests", {}, into(out.tests, read_string_or_vec)},
      {"mode", {}, into(out.mode, read_string)},
      {"roots", {}, into(out.roots, read_string_sequence)},
      {"root_coverage", "root-coverage", into(out.root_coverage, read_string)},
      {"allow_partial", "allow-partial", into(out.allow_partial, read_bool)},
  };
  return read_record(reader, node, "ToolTarvex", fields);
}

bool read_pytest_ini_options(SchemaReader &reader, const toml::node &node,
                             PyProjectDocument &out) {
  // Both values go straight into the document rather than into a table of their own. "addopts" is
  // read from the table form only.
  const FieldSpec fields[] = {{"testpaths", {}, into(out.testpaths, read_string_or_vec)},
                              {"addopts", {}, into(out.addopts, read_string_or_vec), false}};
  return read_record(reader, node, "PytestIniOptions", fields);
}

bool read_tool_pytest(SchemaReader &reader, const toml::node &node, PyProjectDocument &out) {
  // A lambda is used instead of the optional binder because this level has no member of its own:
  // it only passes the document on to the next reader.
  const FieldSpec fields[] = {{"ini_options", {}, [&out](SchemaReader &r, const toml::node &n) {
                                 return read_pytest_ini_options(r, n, out);
                               }}};
  return read_record(reader, node, "ToolPytest", fields);
}

bool read_tool(SchemaReader &reader, const toml::node &node, PyProjectDocument &out) {
  const FieldSpec fields[] = {{"tarvex", {}, into(out.tarvex, read_tool_tarvex)},
                              {"pytest", {}, [&out](SchemaReader &r, const toml::node &n) {
                                 return read_tool_pytest(r, n, out);
                               }}};
  return read_record(reader, node, "Tool", fields);
}

bool read_project_metadata(SchemaReader &reader, const toml::node &node,
                           ProjectMetadataTable &out) {
  // These names have a single accepted spelling, so `gui_scripts` or `entry_points` would be
  // ignored as an unknown key.
  const FieldSpec fields[] = {
      {"scripts", {}, into(out.scripts, read_script_table)},
      {"gui-scripts", {}, into(out.gui_scripts, read_script_table)},
      {"dynamic", {}, into(out.dynamic, read_string_sequence)},
      {"entry-points", {}, into(out.entry_points, read_entry_point_tables), false},
  };
  return read_record(reader, node, "ProjectMetadata", fields);
}

bool read_document(SchemaReader &reader, const toml::node &node, PyProjectDocument &out) {
  // The parsed root is a table, so these two are found by key; other top-level tables, such as
  // `build-system`, are skipped without an error.
  const FieldSpec fields[] = {
      {"project", {}, into(out.project, read_project_metadata)},
      {"tool", {}, [&out](SchemaReader &r, const toml::node &n) { return read_tool(r, n, out); }},
  };
  return read_record(reader, node, "PyProject", fields);
}

PyProjectError describe_syntax_error(const toml::parse_error &error) {
  std::string text(error.description());
  const toml::source_position &at = error.source().begin;
  if (at.line != 0)
    text.append(" (line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
                ")");
  return PyProjectError{std::move(text), static_cast<uint32_t>(at.line),
                        static_cast<uint32_t>(at.column)};
}

Result<PyProjectDocument, PyProjectError> map_document(const toml::table &table) {
  SchemaReader reader;
  PyProjectDocument document;
  // A partly filled document is dropped here on failure, so the readers need not undo what they
  // have already stored.
  if (!read_document(reader, table, document))
    return make_error(std::move(*reader.error));
  return document;
}

} // namespace

Result<PyProjectDocument, PyProjectError> read_pyproject_document(std::string_view text) {
  // The nesting check names the place only, never the text.
  if (std::optional<std::string> too_deep = check_toml_nesting(text))
    return make_error(PyProjectError{std::move(*too_deep), 0, 0, false});
#if TOML_EXCEPTIONS
  // The TOML reader reports syntax errors by throwing; they stop here.
  try {
    // The table stays alive for the whole mapping, which works with pointers into it.
    toml::table table = toml::parse(text);
    return map_document(table);
  } catch (const toml::parse_error &error) {
    return make_error(describe_syntax_error(error));
  }
#else
  // Without exceptions the parser returns a result that tests false on a syntax error, so it must
  // be tested before its table is used.
  toml::parse_result parsed = toml::parse(text);
  if (!parsed)
    return make_error(describe_syntax_error(parsed.error()));
  return map_document(parsed.table());
#endif
}

} // namespace tarvex
