"""The inflection angle's field in the algorithm dialogs: the angle written as it is read, "6" or
"12.5", where Processing's own field writes every number with six decimals ("6.000000"). In the
modeler the field is Processing's own, which also takes the model's inputs. Imported by Processing
where it builds a dialog, by the name the parameter's metadata gives."""

from processing.gui.NumberInputPanel import ModelerNumberInputPanel
from processing.gui.wrappers import DIALOG_MODELER, WidgetWrapper
from qgis.core import NULL
from qgis.gui import QgsDoubleSpinBox

DECIMALS = 10


class AngleSpinBox(QgsDoubleSpinBox):
    """A spin box that writes its value without the trailing zeros of its decimals."""

    def textFromValue(self, value):
        text = self.locale().toString(value, 'f', self.decimals())
        point = self.locale().decimalPoint()
        return text.rstrip('0').rstrip(point) if point in text else text


class AngleWidgetWrapper(WidgetWrapper):
    def createWidget(self):
        definition = self.parameterDefinition()
        if self.dialogType == DIALOG_MODELER:
            return ModelerNumberInputPanel(definition, self.dialog)
        box = AngleSpinBox()
        box.setDecimals(DECIMALS)
        box.setRange(definition.minimum(), definition.maximum())
        box.setSingleStep(1)
        if definition.defaultValue() is not None:
            box.setClearValue(float(definition.defaultValue()))
        box.valueChanged.connect(lambda: self.widgetValueHasChanged.emit(self))
        return box

    def setValue(self, value):
        if value is None or value == NULL:
            return
        if self.dialogType == DIALOG_MODELER:
            self.widget.setValue(value)
        else:
            self.widget.setValue(float(value))

    def value(self):
        return self.widget.getValue() if self.dialogType == DIALOG_MODELER else self.widget.value()
