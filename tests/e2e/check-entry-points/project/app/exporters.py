def export_csv(rows):
    return ",".join(rows)


def export_tsv(rows):
    return "\t".join(rows)
