import os

from app.main import main


def test_main(db):
    main()
