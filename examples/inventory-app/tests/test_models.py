from inventory.models import Item


def test_restock():
    item = Item("A1", 2)
    item.restock(3)
    assert item.quantity == 5
