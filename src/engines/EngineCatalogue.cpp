#include "engines/EngineCatalogue.h"

#include "engines/UserEngines.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Outside any namespace: the resource's initializer is declared where it is
// named.
static QByteArray catalogueBytes()
{
    // A resource in a static library is registered by its first user.
    [[maybe_unused]] static const bool registered = [] {
        Q_INIT_RESOURCE(catalogue);
        return true;
    }();
    QFile file(QStringLiteral(":/catalogue/engines.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<EnginePreset> enginePresets()
{
    QList<EnginePreset> presets;
    const QJsonArray entries = QJsonDocument::fromJson(catalogueBytes())
                                   .object()
                                   .value(QLatin1String("presets"))
                                   .toArray();
    for (const QJsonValue entry : entries) {
        const QJsonObject object = entry.toObject();
        EnginePreset preset;
        // The catalogue is ours and its test reads every entry, so an entry
        // that does not read is a fault of the build, left out here.
        if (!readEngineEntry(object.value(QLatin1String("engine")), preset.engine).isEmpty())
            continue;
        const auto text = [&](const char *key) {
            return object.value(QLatin1String(key)).toString();
        };
        preset.description = text("description");
        preset.needs = text("needs");
        preset.needsText = text("needsText");
        preset.documentation = text("documentation");
        preset.terms = text("terms");
        presets.append(preset);
    }
    return presets;
}

QByteArray freeEngineName(const EngineRow &engine, const QList<EngineRow> &others)
{
    // A preset is a valid entry, so a problem here is its name's.
    EngineRow named = engine;
    for (int number = 1; number <= others.size() + 2; ++number) {
        if (number > 1)
            named.name = engine.name + ' ' + QByteArray::number(number);
        if (userEngineProblem(named, others).isEmpty())
            return named.name;
    }
    return engine.name;
}
