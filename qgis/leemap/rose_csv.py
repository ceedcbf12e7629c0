"""A wind rose given as table rows, written as the CSV that leemap-map --rose reads: a header line,
then one `direction,weight` line a row in the table's order (the order in which the weights are
added). This module needs no QGIS."""

from .leemap_map import degrees_text

HEADER = 'direction,weight'

# Characters that would split a value into several fields or lines of the CSV.
_SEPARATORS = (',', '\r', '\n', '"')


class RoseTableError(Exception):
    """A value that cannot stand in the rose's CSV as one field."""


def cell_text(value):
    """A table value as leemap-map reads it: a whole number as digits, any other number by its
    shortest text, a text as it stands; an empty (null) value as an empty field."""
    if value is None or (hasattr(value, 'isNull') and value.isNull()):
        return ''
    if isinstance(value, float):
        return degrees_text(value)
    return str(value).strip()


def write_rose(path, rows, direction_name='direction', weight_name='weight'):
    """Writes the (direction, weight) values of `rows` to `path`; returns the number of rows.

    A text holding a comma, a quote or a line end would change the rose's lines (a decimal comma
    would split a weight in two): it is refused, naming its row (counted from 1) and field."""
    count = 0
    with open(path, 'w', encoding='utf-8', newline='\n') as csv:
        csv.write(HEADER + '\n')
        for count, (direction, weight) in enumerate(rows, start=1):
            texts = []
            for name, value in ((direction_name, direction), (weight_name, weight)):
                text = cell_text(value)
                if any(separator in text for separator in _SEPARATORS):
                    raise RoseTableError(
                        'row {} of the wind rose: the field {} holds {!r}, which is not one number'.format(
                            count, name, text))
                texts.append(text)
            csv.write(','.join(texts) + '\n')
    return count
