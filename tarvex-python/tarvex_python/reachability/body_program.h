// The effects of running one body, resolved once and replayed in every domain that runs it:
// value resolution does not depend on the domain, so a body's names and attribute chains are
// valued once per check, however many domains reach the body.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex {

// How the value of an evaluated expression is used.
enum class ExpressionUse : uint8_t {
  Evaluated, // read only
  Called,    // a function's body runs; a class is instantiated
  Escaped,   // handed to code the analysis does not follow: every body it holds may run
};

struct BodyOp {
  enum class Kind : uint8_t {
    Value,        // definitions [a, a + b) and modules [a + b, a + b + c) of `values`, with `use`
    MemberCall,   // the members named `member_names[b]` of class a
    MarkReached,  // definition a, called
    MarkExternal, // definition a, used from outside
    RunModule,    // module a
    Import,       // the module `imports[a]` names, when it is an included one
    ClassBody,    // class-body context a of class b: queued, and b's own ops run in place once
                  // per domain
  };
  Kind kind = Kind::Value;
  ExpressionUse use = ExpressionUse::Evaluated;
  uint32_t a = 0, b = 0, c = 0;
};

// The module an import statement names, looked up the first time a body holding it runs: a
// name no project module provides costs a search of the file system, which only code that runs
// should pay, and a body compiled on a worker thread must not touch the shared lookup cache.
// A name some discovered module has is resolved when the body is compiled.
struct ImportLookup {
  static constexpr uint32_t kNotIncluded = UINT32_MAX;
  std::string name;
  std::string fallback; // looked up when `name` is no included module; empty for none
  bool resolved = false;
  uint32_t module = kNotIncluded; // once resolved
};

// Bodies compiled together on one thread, back to back: the ops, their operands indexing the
// chunk's own value, member and import tables.
struct BodyChunk {
  std::vector<BodyOp> ops;
  std::vector<uint32_t> values;
  std::vector<std::string_view> member_names;
  std::vector<ImportLookup> imports;
};

// Where one compiled body stands: ops [first, end) of one chunk.
struct BodyRange {
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t chunk = kNone; // kNone: not compiled yet
  uint32_t first = 0, end = 0;

  [[nodiscard]] bool compiled() const { return chunk != kNone; }
};

// Whether a name of a module can hold a value at all.
enum class NameValueState : uint8_t {
  NeverValued, // no binding of the module gives the text a value or a definition
  MayBeValued, // some binding may, or a star import may bring one
};

// Every compiled body. A chunk stays as the thread that compiled it wrote it: copying the
// chunks into one table would touch as much fresh memory again, on one thread.
struct BodyPrograms {
  std::vector<BodyChunk> chunks;
  // By definition id, its function or class body.
  std::vector<BodyRange> definitions;
  // (module id, run as `__main__`) -> its module body.
  std::map<std::pair<uint32_t, bool>, BodyRange> modules;

  // Which names can hold a value at all: a name read finds only bindings of its own text in its
  // own module (or, failing those, what a star import brings), so a text that no binding of the
  // module gives a value or a definition needs no lookup. Built on first use: by module id, then
  // by the syntax tree's name id.
  bool names_indexed = false;
  std::vector<std::vector<NameValueState>> name_states;
};

} // namespace tarvex
