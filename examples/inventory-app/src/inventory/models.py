from dataclasses import dataclass


@dataclass
class Item:
    sku: str
    quantity: int

    def restock(self, amount: int) -> None:
        self.quantity += amount

    def _legacy_checksum(self) -> int:
        # Nothing calls this private helper any more.
        return sum(ord(c) for c in self.sku)


class Warehouse:
    def __init__(self) -> None:
        self.items: dict[str, Item] = {}

    def add(self, item: Item) -> None:
        self.items[item.sku] = item

    def total(self) -> int:
        return sum(item.quantity for item in self.items.values())


class AuditTrail:
    """Written for a reporting feature that was never shipped."""

    def record(self, message: str) -> None:
        print(message)


def format_report(warehouse: Warehouse) -> str:
    lines = [f"{sku}: {item.quantity}" for sku, item in warehouse.items.items()]
    return "\n".join(lines)


def export_csv(warehouse: Warehouse) -> str:
    rows = ["sku,quantity"]
    for sku, item in warehouse.items.items():
        rows.append(f"{sku},{item.quantity}")
    return "\n".join(rows)
    print("exported")
