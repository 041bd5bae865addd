// Attribute member references: every level of a chain is looked up, the last name on the value
// of what precedes it, so `a.B._m` finds `_m` on B and `B` on a.
#include "tarvex_python/findings/attribute_references.h"

#include <algorithm>

#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// Looks the pair up in the member table as spelled, so a member listed under its written and its
// mangled name is found through either. An owner without that member adds nothing, and since
// `found` is a set, a member named many times is kept once.
void add_class_member(const ClassMembers &members, DefinitionId owner, std::string_view member,
                      std::set<DefinitionId> &found) {
  auto it = members.find(std::pair{owner, member});
  if (it != members.end())
    found.insert(it->second);
}

// Both ends must lie within the same range: with a range of 10 to 50, an expression at 10 to 50 is
// inside and one at 40 to 60 is not, so a partial overlap is still looked up.
bool inside_skipped_range(const Expr *expression, std::span<const UnreachableRange> ranges) {
  for (const UnreachableRange &range : ranges)
    if (range.start <= expression->range.start && expression->range.end <= range.end)
      return true;
  return false;
}

// Depth-first walk on an explicit stack, so a deeply nested expression cannot exhaust the call
// stack. It keeps references to the scope and perhaps to the caller's work list, so both must
// outlive it.
class AttributeWalk {
public:
  // Both arms of the conditional are lvalues, so `stack_` binds to the chosen vector itself and
  // copies nothing. `own_stack_` must stay declared before `stack_`, which may refer to it.
  explicit AttributeWalk(const AttributeReferenceScope &scope)
      : scope_(scope), stack_(scope.work_list ? *scope.work_list : own_stack_) {}

  // Null is accepted here so that `visit` can pass optional children unchecked, such as the
  // missing bounds of a slice.
  void push(const Expr *expression) {
    if (expression != nullptr)
      stack_.push_back(expression);
  }

  void push_elements(Span<FStringElement> elements) {
    // Format specifications nest only as deep as the parser allows; each level is a loop here.
    std::vector<Span<FStringElement>> pending{elements};
    // For `f"{a._x:{b._w}}"` the first round pushes `a._x` and queues its format specification;
    // the second pushes `b._w`. The expressions are only stacked here and are visited by `run`.
    while (!pending.empty()) {
      Span<FStringElement> next = pending.back();
      pending.pop_back();
      for (const FStringElement &element : next) {
        if (!element.is_interpolation)
          continue;
        push(element.expression);
        if (element.has_format_spec)
          pending.push_back(element.format_spec);
      }
    }
  }

  void push_parts(Span<StringPart> parts) {
    for (const StringPart &part : parts)
      if (part.is_f() || part.is_t())
        push_elements(part.elements);
  }

  void push_comprehensions(Span<Comprehension> generators) {
    for (const Comprehension &clause : generators) {
      // A target can itself hold attributes, as in `for self._x in items`, and these are looked up
      // like any other.
      push(clause.target);
      push(clause.iter);
      for (const Expr *condition : clause.ifs)
        push(condition);
    }
  }

  // The entry is popped before the visit because `visit` pushes children onto the same vector. The
  // loop ends only when the stack is empty, which leaves a shared work list ready for the next
  // walk.
  void run() {
    while (!stack_.empty()) {
      const Expr *expression = stack_.back();
      stack_.pop_back();
      visit(expression);
    }
  }

private:
  // The tests run from cheap to costly: the name filter, the skipped ranges, then the evaluation
  // of the value. Returning early drops this lookup alone; `visit` still pushes the value, so the
  // inner levels of the chain get their own.
  void look_up(const Attribute &attribute) {
    std::string_view member = name_text(attribute.attr.id);
    if (scope_.member_names && !scope_.member_names->contains(member))
      return;
    if (inside_skipped_range(&attribute, scope_.skipped_ranges))
      return;
    // Only a bare name can be the receiver: `self._m` matches, while in `self.x._m` the base of
    // `_m` is another attribute and is left to the evaluation below.
    if (scope_.enclosing_class && scope_.receiver) {
      const auto *base = attribute.value->as<Name>();
      if (base != nullptr && name_text(base->id) == *scope_.receiver)
        add_member(*scope_.enclosing_class, member);
    }
    // This runs after a receiver match too, and a value may resolve to several definitions, each
    // of which is tried as the owner.
    ModuleValue value = scope_.evaluation.resolve_reference_value(scope_.module, attribute.value);
    for (DefinitionId definition : value.definitions)
      add_class_member(scope_.class_members, definition, member, scope_.found);
  }

  void add_member(DefinitionId owner, std::string_view member) {
    add_class_member(scope_.class_members, owner, member, scope_.found);
  }

  std::string_view name_text(pysyntax::NameId id) const { return scope_.parsed.name(id); }

  // Pushes the direct children of one node and looks up attributes. The order of pushes does not
  // affect the result, which is a set.
  void visit(const Expr *expression) {
    switch (expression->kind) {
    case NodeKind::BoolOp:
      for (const Expr *operand : expression->as<BoolOp>()->values)
        push(operand);
      break;
    case NodeKind::NamedExpr:
      push(expression->as<NamedExpr>()->target);
      push(expression->as<NamedExpr>()->value);
      break;
    case NodeKind::BinOp:
      push(expression->as<BinOp>()->left);
      push(expression->as<BinOp>()->right);
      break;
    case NodeKind::UnaryOp:
      push(expression->as<UnaryOp>()->operand);
      break;
    case NodeKind::Starred:
      push(expression->as<Starred>()->value);
      break;
    case NodeKind::Await:
      push(expression->as<Await>()->value);
      break;
    case NodeKind::YieldFrom:
      push(expression->as<YieldFrom>()->value);
      break;
    case NodeKind::Yield:
      push(expression->as<Yield>()->value);
      break;
    case NodeKind::Lambda:
      push(expression->as<Lambda>()->body);
      break;
    case NodeKind::IfExp:
      push(expression->as<IfExp>()->test);
      push(expression->as<IfExp>()->body);
      push(expression->as<IfExp>()->orelse);
      break;
    case NodeKind::Dict:
      for (const DictItem &item : expression->as<Dict>()->items) {
        // The key is null for a `**mapping` entry, whose operand is the item's value.
        push(item.key);
        push(item.value);
      }
      break;
    case NodeKind::Set:
      for (const Expr *element : expression->as<Set>()->elts)
        push(element);
      break;
    case NodeKind::List:
      for (const Expr *element : expression->as<List>()->elts)
        push(element);
      break;
    case NodeKind::Tuple:
      for (const Expr *element : expression->as<Tuple>()->elts)
        push(element);
      break;
    case NodeKind::ListComp:
      push(expression->as<ListComp>()->elt);
      push_comprehensions(expression->as<ListComp>()->generators);
      break;
    case NodeKind::SetComp:
      push(expression->as<SetComp>()->elt);
      push_comprehensions(expression->as<SetComp>()->generators);
      break;
    case NodeKind::GeneratorExp:
      push(expression->as<GeneratorExp>()->elt);
      push_comprehensions(expression->as<GeneratorExp>()->generators);
      break;
    case NodeKind::DictComp:
      push(expression->as<DictComp>()->key);
      push(expression->as<DictComp>()->value);
      push_comprehensions(expression->as<DictComp>()->generators);
      break;
    case NodeKind::Compare:
      push(expression->as<Compare>()->left);
      for (const Expr *comparator : expression->as<Compare>()->comparators)
        push(comparator);
      break;
    case NodeKind::Call: {
      const auto *call = expression->as<Call>();
      push(call->func);
      for (const Expr *argument : call->args)
        push(argument);
      for (const Keyword &keyword : call->keywords)
        push(keyword.value);
      break;
    }
    case NodeKind::JoinedStr:
      push_parts(expression->as<JoinedStr>()->parts);
      break;
    case NodeKind::TemplateStr:
      push_parts(expression->as<TemplateStr>()->parts);
      break;
    case NodeKind::Attribute:
      look_up(*expression->as<Attribute>());
      // Pushing the value continues down the chain: `a.B._m` is looked up for `_m`, then `a.B` for
      // `B`, and the name `a` ends it.
      push(expression->as<Attribute>()->value);
      break;
    case NodeKind::Subscript:
      push(expression->as<Subscript>()->value);
      push(expression->as<Subscript>()->slice);
      break;
    case NodeKind::Slice:
      push(expression->as<Slice>()->lower);
      push(expression->as<Slice>()->upper);
      push(expression->as<Slice>()->step);
      break;
    // A kind without a case ends the walk at that node, so a new expression kind with children
    // needs its own case or the attributes below it are missed.
    default: // names, constants
      break;
    }
  }

  const AttributeReferenceScope &scope_;
  std::vector<const Expr *> own_stack_;
  std::vector<const Expr *> &stack_; // the scope's work list, or else the walk's own
};

} // namespace

std::span<const UnreachableRange> module_unreachable_ranges(const ClassificationFrame &frame,
                                                            ModuleId module) {
  // The search relies on the ranges being sorted by module, and needs the comparison in both
  // argument orders. For modules 1, 1, 3, asking for 1 gives the first two and asking for 2 gives
  // an empty span. The result is a view into the frame's list, valid only while that list is
  // unchanged.
  auto [first, last] = std::equal_range(
      frame.unreachable_ranges.begin(), frame.unreachable_ranges.end(), module,
      Overloaded{[](const UnreachableRange &range, ModuleId id) { return range.module < id; },
                 [](ModuleId id, const UnreachableRange &range) { return id < range.module; }});
  return {first, last};
}

// A null expression is allowed and finds nothing.
void collect_attribute_references(const pysyntax::Expr *expression,
                                  const AttributeReferenceScope &scope) {
  AttributeWalk walk(scope);
  walk.push(expression);
  walk.run();
}

void collect_fstring_references(const pysyntax::StringPart &part,
                                const AttributeReferenceScope &scope) {
  // A string part is not an expression node, so the walk starts from its elements instead of from
  // `push`.
  AttributeWalk walk(scope);
  walk.push_elements(part.elements);
  walk.run();
}

} // namespace tarvex
