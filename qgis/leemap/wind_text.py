"""The wind of the algorithms' fields checked before leemap-map runs: a direction as leemap-map reads
it (a number of the real form from 0 to 360, or a compass name), and a list of directions and ranges
START:END:STEP. leemap-map checks them again and gives the directions of a range: a text that passes
here may still be refused there (a range of more than 3600 directions), never the other way round.
This module needs no QGIS."""

import re
from decimal import Decimal, InvalidOperation

COMPASS = ('N', 'NNE', 'NE', 'ENE', 'E', 'ESE', 'SE', 'SSE', 'S', 'SSW', 'SW', 'WSW', 'W', 'WNW', 'NW', 'NNW',
           'NORTH', 'EAST', 'SOUTH', 'WEST')

# The real form: blanks before it, an optional sign, digits with an optional point (a digit on one
# side of it at least, or the point alone), an optional exponent of -63 to 63 in digits or in
# hexadecimal behind a $.
_REAL = re.compile(r' *([+-]?(?:\d+\.?\d*|\.\d*))(?:[eE]([+-]?)(\d+|\$[0-9A-Fa-f]+))?')


# The smallest magnitude of leemap-map's numbers, and how far beyond 360 a text still rounds to 360.
_SMALLEST = Decimal(2) ** -128
_ROUNDED_TO_360 = Decimal(2) ** -32


def real_value(text):
    """The value of a text of the real form, or None."""
    match = _REAL.fullmatch(text)
    if match is None:
        return None
    mantissa, sign, exponent = match.groups()
    if mantissa.lstrip('+-') == '.':
        mantissa = '0'
    power = 0
    if exponent is not None:
        power = int(exponent[1:], 16) if exponent.startswith('$') else int(exponent)
        power = -power if sign == '-' else power
        if not -63 <= power <= 63:
            return None
    try:
        return Decimal(mantissa).scaleb(power)
    except InvalidOperation:
        return None


def direction_value(text):
    """The degrees of a compass name or of a number of the real form, or None."""
    if text.upper() in COMPASS:
        return Decimal(COMPASS.index(text.upper()) % 16) * Decimal('22.5')
    return real_value(text)


def direction_problem(text, subject='The wind direction {}'):
    """Why `text` is no direction from 0 to 360, or None; `subject` names it around its text."""
    if not text:
        return subject.format('').replace('  ', ' ').strip() + ' is empty'
    value = direction_value(text)
    if value is None:
        return subject.format(text) + ' is not a number of degrees or a compass name (N, NNE, NE, ... NNW)'
    # leemap-map rounds the text to its number type first: a few digits beyond 360 may still be 360,
    # and a magnitude below its smallest is 0. Only what it refuses is refused here.
    if value < -_SMALLEST or value > 360 + _ROUNDED_TO_360:
        return subject.format(text) + ' is out of range: 0 to 360 degrees'
    return None


def directions_problem(text):
    """Why `text` is no list of directions and ranges START:END:STEP, or None."""
    items = text.split(',')
    for item in items:
        if not item and len(items) > 1:
            return 'The wind directions {} hold an empty direction between commas'.format(text)
        if ':' not in item:
            problem = direction_problem(item)
            if problem:
                return problem
            continue
        parts = item.split(':')
        if len(parts) != 3:
            return 'The range {} is not START:END:STEP'.format(item)
        for part, bound in zip(parts[:2], ('start', 'end')):
            problem = direction_problem(part, 'The {} {{}} of the range {}'.format(bound, item))
            if problem:
                return problem
        start, end = (direction_value(part) for part in parts[:2])
        step = real_value(parts[2])
        if step is None or not step > 0:
            return 'The step {} of the range {} is not a number above 0'.format(parts[2], item)
        if not end > start:
            return 'The end of the range {} is not beyond its start'.format(item)
    return None
