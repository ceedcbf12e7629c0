"""The classes of leemap-map's maps and the colours of its colour tables and of leemap-preview's
pictures (a test checks them against the tools' definitions): Protected cells blue, Exposed cells
orange, and the ramp of the sheltered share from 0 to 1, evenly spaced control points from dark
violet through blue and teal to yellow, interpolated linearly."""

PROTECTED = (30, 90, 230)
EXPOSED = (240, 110, 20)

# The classes of a band by their codes, with their names and colours; 0 is the band's no data.
CLASSES = ((1, 'Protected', PROTECTED), (2, 'Exposed', EXPOSED))

SHARE_RAMP = ((68, 1, 84), (72, 40, 120), (59, 82, 139), (44, 114, 142), (33, 145, 140), (40, 174, 128),
              (94, 201, 98), (173, 220, 48), (253, 231, 37))
