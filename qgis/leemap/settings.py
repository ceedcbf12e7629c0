"""The provider's one setting: the leemap-map program to run, in Settings > Options > Processing >
Providers > LEEMAP. Empty means the leemap-map found on the PATH."""

from processing.core.ProcessingConfig import ProcessingConfig, Setting

from .leemap_map import PROGRAM

PROGRAM_SETTING = 'LEEMAP_MAP_PROGRAM'


def add_settings(group, icon):
    ProcessingConfig.settingIcons[group] = icon
    ProcessingConfig.addSetting(Setting(
        group, PROGRAM_SETTING, 'The {} program (empty: the one found on the PATH)'.format(PROGRAM), '',
        valuetype=Setting.FILE))
    ProcessingConfig.readSettings()


def remove_settings():
    ProcessingConfig.removeSetting(PROGRAM_SETTING)


def configured_program():
    """The leemap-map program of the settings, or '' for the one on the PATH."""
    return str(ProcessingConfig.getSetting(PROGRAM_SETTING) or '').strip()
