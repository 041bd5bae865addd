import json
import sys

from inventory.models import Item, Warehouse, format_report


def main() -> int:
    warehouse = Warehouse()
    unused_total = 0
    for arg in sys.argv[1:]:
        sku, _, count = arg.partition("=")
        warehouse.add(Item(sku, int(count or 0)))
    print(format_report(warehouse))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
