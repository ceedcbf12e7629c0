"""leemap:windrose, the share of a wind rose's wind from which each cell is sheltered; and the wind
rose as parameters, which leemap:measures takes too."""

import os

from qgis.core import (QgsFeatureRequest, QgsProcessing, QgsProcessingException, QgsProcessingParameterFeatureSource,
                       QgsProcessingParameterField, QgsProcessingUtils)

from .algorithm import LeemapAlgorithm
from .results import show_share
from .rose_csv import RoseTableError, write_rose


class RoseParameters:
    """A wind rose given as a CSV file or a table layer, with its direction and weight fields, and
    the CSV file that leemap-map reads of it."""

    ROSE = 'ROSE'
    DIRECTION_FIELD = 'DIRECTION_FIELD'
    WEIGHT_FIELD = 'WEIGHT_FIELD'

    roseName = ''

    def addRoseParameters(self, optional=False):
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.ROSE, 'Wind rose (a CSV file of direction,weight lines, or a table)', [QgsProcessing.TypeVector],
            optional=optional))
        for name, description in ((self.DIRECTION_FIELD, 'Direction field of a table (if none: its first field)'),
                                  (self.WEIGHT_FIELD, 'Weight field of a table (if none: its next field)')):
            self.addParameter(QgsProcessingParameterField(
                name, description, parentLayerParameterName=self.ROSE, type=QgsProcessingParameterField.Any,
                optional=True))

    def roseFile(self, parameters, context, feedback):
        """The rose's CSV file: a CSV file given by its path and no field as it stands, so that
        leemap-map reads its lines and names them; any other rose written as a CSV file in the
        algorithm's temporary folder."""
        value = parameters.get(self.ROSE)
        direction_name = self.parameterAsString(parameters, self.DIRECTION_FIELD, context)
        weight_name = self.parameterAsString(parameters, self.WEIGHT_FIELD, context)
        if (isinstance(value, str) and not direction_name and not weight_name
                and value.lower().endswith('.csv') and os.path.isfile(value)):
            self.roseName = os.path.basename(value)
            return value

        source = self.parameterAsSource(parameters, self.ROSE, context)
        if source is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.ROSE))
        self.roseName = source.sourceName()
        fields = source.fields()
        names = self.roseFields(parameters, context, fields, direction_name, weight_name)
        indexes = [fields.lookupField(name) for name in names]
        request = QgsFeatureRequest().setFlags(QgsFeatureRequest.NoGeometry).setSubsetOfAttributes(indexes)
        rows = ((feature.attribute(indexes[0]), feature.attribute(indexes[1]))
                for feature in source.getFeatures(request))
        path = QgsProcessingUtils.generateTempFilename('rose.csv')
        try:
            count = write_rose(path, rows, *names)
        except RoseTableError as error:
            raise QgsProcessingException(str(error)) from error
        feedback.pushInfo('The wind rose\'s {} rows (directions from {}, weights from {}) are written to {}: '
                          'row N is its line N + 1, behind the header'.format(count, names[0], names[1], path))
        return path

    def roseFields(self, parameters, context, fields, direction_name, weight_name):
        """The names of the direction and the weight field: those chosen, the others taken in the
        table's order among the fields that are not its key (the fid of a GeoPackage table is no
        direction)."""
        layer = self.parameterAsVectorLayer(parameters, self.ROSE, context)
        keys = set(layer.primaryKeyAttributes()) if layer is not None else set()
        unchosen = [field.name() for index, field in enumerate(fields)
                    if index not in keys and field.name() not in (direction_name, weight_name)]
        names = []
        for chosen in (direction_name, weight_name):
            if chosen and fields.lookupField(chosen) < 0:
                raise QgsProcessingException('The wind rose table has no field {}'.format(chosen))
            if not chosen and not unchosen:
                raise QgsProcessingException(
                    'The wind rose table has too few fields besides its key: it needs a direction field and a '
                    'weight field')
            names.append(chosen or unchosen.pop(0))
        return names


class WindRoseAlgorithm(RoseParameters, LeemapAlgorithm):
    ALGORITHM_NAME = 'windrose'
    DISPLAY_NAME = 'Sheltered share of a wind rose'
    SUMMARY = (
        'For every cell, the share of the wind rose\'s wind from which the cell is Protected, from 0 to 1: '
        'the sum of the weights of the directions for which it is Protected divided by the sum of all '
        'weights. One band of 32-bit floats, -1 (no data) where the elevations have none. The rose is a '
        'CSV file of lines direction,weight, or any table layer with a direction field and a weight field '
        '(unless chosen, its first two fields besides its key); its rows are taken in their order. A CSV file '
        'given without chosen fields is read as leemap-map reads it: its fields separated by commas, or by '
        'semicolons or tabs, lines that begin with # passed over, a first line without a direction or a '
        'number taken as its header, and of lines of more than two fields the first field that is a direction '
        'and the first number after it (the log names the fields taken). Directions are degrees or compass '
        'names; decimals take a point. The weights are frequencies or percentages, any positive scale. The '
        'result is loaded on a colour ramp from 0 (exposed to all the wind) to 1 (sheltered from all of it), '
        'named by its rose, such as "Sheltered share of the wind rose station.csv (angle 6°)".')
    OUTPUT_DESCRIPTION = 'Sheltered share'

    def addWindParameters(self):
        self.addRoseParameters()

    def windArguments(self, parameters, context, feedback):
        return ['--rose=' + self.roseFile(parameters, context, feedback)]

    def showResult(self, layer, project):
        show_share(layer, self.roseName)
