def to_csv(rows):
    pass
