// The test for `if TYPE_CHECKING:` that reads the spelling alone.
#include "tarvex_python/inventory/type_checking_test.h"

namespace tarvex {

bool spells_type_checking_test(const ParsedSource &module, const pysyntax::Expr *expression,
                               TypeCheckingOwner owners) {
  // A missing expression counts as no test, so callers may pass an optional node unchecked.
  if (expression == nullptr)
    return false;
  if (const auto *name = expression->as<pysyntax::Name>())
    return module.name(name->id) == "TYPE_CHECKING";
  if (const auto *attribute = expression->as<pysyntax::Attribute>()) {
    // Only a plain name may stand before the attribute: in `a.typing.TYPE_CHECKING` the base is
    // itself an attribute, so the answer is false even with AnyName.
    const auto *base = attribute->value->as<pysyntax::Name>();
    if (base == nullptr || module.name(attribute->attr.id) != "TYPE_CHECKING")
      return false;
    if (owners == TypeCheckingOwner::AnyName)
      return true;
    std::string_view owner = module.name(base->id);
    return owner == "typing" || owner == "typing_extensions";
  }
  return false;
}

} // namespace tarvex
