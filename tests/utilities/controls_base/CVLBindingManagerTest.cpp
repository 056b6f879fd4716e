/*
 * Exercises a binding manager from end to end: a value set on an observed model passes through
 * markers, placeholders and transformers and lands under a key of the owner. Most tests take a
 * Fixture, bind one of its keys, change the model, then read the owner's value together with its
 * write count, so a value delivered twice or by the wrong route fails as well. The initial value
 * is delivered during bind, which is why the expected counts include it. Tests that read the log
 * install a sink and silence stderr, and undo both before they check the lines.
 */
#include "CVLBindingManager.h"
#include "CVLValueTransformer.h"

#include "BindingTestModel.h"
#include "Log.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using bindingtest::Model;

namespace {

// The observed key on the model side; the constant below it names the binding on the owner's side.
// The two differ, so mixing them up would show.
const QString kValue = QStringLiteral("value");
const QString kValueDefault = QStringLiteral("valueDefault");

// Members are initialised from top to bottom, so owner has to stay above manager, whose
// initialiser uses it. Destruction runs the other way and releases the manager first. The manager
// exposes exactly the two keys that the owner is built with.
struct Fixture {
    std::shared_ptr<Model> owner = std::make_shared<Model>(QStringList{kValueDefault, QStringLiteral("range")});
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<CVLBindingManager> manager =
        CVLBindingManager::bindingManagerForParent(owner, {kValueDefault, QStringLiteral("range")});
};

std::shared_ptr<CVLValueTransformer> doubling()
{
    // Nil becomes -1 rather than 0, because toInt() on an empty variant is already 0 and would
    // hide whether the nil branch ran.
    return CVLValueTransformer::withBlocks(
        [](const QVariant &v) -> QVariant { return pf::isNilOrNull(v) ? QVariant(-1) : QVariant(v.toInt() * 2); });
}

TEST(CVLBindingManager, DeliversThroughPlaceholdersAndTransformers)
{
    struct Row {
        const char *name;
        QVariant modelValue; // set after binding (the initial value is 1)
        QVariantMap options;
        QVariant expected;
    };
    // Some rows decide between two rules. With a placeholder of 5 and the doubling transformer,
    // nil must give 5, not 10 or -1. With both a transformer object and the is-nil name, 3 must
    // give 6, not false.
    const Row rows[] = {
        {"plain value", 3, {}, 3},
        {"nil, no options", QVariant(), {}, QVariant()},
        {"nil with null placeholder", QVariant(), {{NSNullPlaceholderBindingOption, "none"}}, "none"},
        {"placeholder is not transformed",
         QVariant(),
         {{NSNullPlaceholderBindingOption, 5}, {NSValueTransformerBindingOption, pf::toVariant(doubling())}},
         5},
        {"transformer turns nil into a value",
         QVariant(),
         {{NSValueTransformerBindingOption, pf::toVariant(doubling())}},
         -1},
        {"transformer object", 3, {{NSValueTransformerBindingOption, pf::toVariant(doubling())}}, 6},
        {"object wins over name",
         3,
         {{NSValueTransformerBindingOption, pf::toVariant(doubling())},
          {NSValueTransformerNameBindingOption, NSIsNilTransformerName}},
         6},
        {"transformer by name", true, {{NSValueTransformerNameBindingOption, NSNegateBooleanTransformerName}}, false},
        {"is-nil by name", QVariant(), {{NSValueTransformerNameBindingOption, NSIsNilTransformerName}}, true},
        {"is-not-nil by name", 3, {{NSValueTransformerNameBindingOption, NSIsNotNilTransformerName}}, true},
        {"unknown name: untransformed", 3, {{NSValueTransformerNameBindingOption, "NoSuchTransformer"}}, 3},
        {"no selection gives its placeholder",
         CVLBindingMarkers::noSelection(),
         {{NSNoSelectionPlaceholderBindingOption, "No Selection"}},
         "No Selection"},
        {"no selection without placeholder", CVLBindingMarkers::noSelection(), {}, QVariant()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // Set before bind so that 1 is the initial value and accounts for the first of the two
        // writes counted below.
        f.model->set(kValue, 1);
        ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue, row.options));
        f.model->set(kValue, row.modelValue);
        const QVariant shown = f.owner->get(kValueDefault);
        EXPECT_EQ(shown, row.expected) << shown.typeName();
        // The count also catches changes the value can't show: with the is-not-nil transformer
        // both 1 and 3 come out as true, yet the second true must still be written.
        EXPECT_EQ(f.owner->writes(kValueDefault), 2); // initial + change
    }
}

// A binding's double setter takes a plain binding's numbers; anything the
// generic path would change (markers, nil, options, another type) still goes
// through validation and the owner's key.
TEST(CVLBindingManager, DoubleSetterTakesOnlyPlainNumbers)
{
    struct Row {
        const char *name;
        QVariant modelValue; // set after binding (the initial value is 1.5)
        QVariantMap options;
        int typed;      // numbers the setter received, the initial one included
        int byName;     // writes through the owner's key, the initial one included
        QVariant shown; // the owner's value by name afterwards
    };
    // In each row typed and byName add up to 2, the initial value and the change. Options alone
    // are enough to leave the typed route: the placeholder 7 is not needed for 4.0, yet both
    // values go by name.
    const Row rows[] = {
        {"a double", 2.5, {}, 2, 0, QVariant()},
        {"an int goes by name", 3, {}, 1, 1, 3},
        {"nil goes by name", QVariant(), {}, 1, 1, QVariant()},
        {"a marker goes by name", CVLBindingMarkers::noSelection(), {}, 1, 1, QVariant()},
        {"a transformer sends everything by name",
         4.0,
         {{NSValueTransformerBindingOption, pf::toVariant(doubling())}},
         0,
         2,
         8},
        {"a placeholder sends everything by name", 4.0, {{NSNullPlaceholderBindingOption, 7}}, 0, 2, 4.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        QList<double> received;
        // Installed before bind, otherwise the initial 1.5 would go through the owner's key.
        f.manager->setDoubleSetter(kValueDefault, [&received](double v) { received.append(v); });
        f.model->set(kValue, 1.5);
        ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue, row.options));
        f.model->set(kValue, row.modelValue);
        EXPECT_EQ(received.size(), row.typed);
        // The rows with options leave the list empty, and first() must not be called on an empty
        // list.
        if (row.typed > 0) {
            EXPECT_EQ(received.first(), 1.5);
        }
        // With one entry last() would be the initial 1.5 and not the change, so only rows with two
        // typed numbers are compared.
        if (row.typed > 1) {
            EXPECT_EQ(received.last(), row.modelValue.toDouble());
        }
        EXPECT_EQ(f.owner->writes(kValueDefault), row.byName);
        // Without a write by name the owner's key never received anything, so there is nothing to
        // compare.
        if (row.byName > 0) {
            EXPECT_EQ(f.owner->get(kValueDefault), row.shown) << f.owner->get(kValueDefault).typeName();
        }
    }
}

TEST(CVLBindingManager, DoubleSetterGivenAfterBindingServesTheNextValue)
{
    Fixture f;
    QList<double> received;
    f.model->set(kValue, 1.5);
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue));
    f.manager->setDoubleSetter(kValueDefault, [&received](double v) { received.append(v); });
    f.model->set(kValue, 2.5);
    // Bound again, the binding keeps it.
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue));
    // The first 2.5 is the change and the second is the initial value of the second bind. The 1.5
    // is absent because no setter was installed when it arrived.
    EXPECT_EQ(received, (QList<double>{2.5, 2.5}));
    EXPECT_EQ(f.owner->writes(kValueDefault), 1); // the first initial value only
}

TEST(CVLBindingManager, InitialValueArrivesInsideBind)
{
    Fixture f;
    f.model->set(kValue, 42);
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue));
    // Read directly after bind with no event loop run in between, so the delivery has to be
    // synchronous.
    EXPECT_EQ(f.owner->get(kValueDefault), 42);
    EXPECT_EQ(f.owner->writes(kValueDefault), 1);
}

TEST(CVLBindingManager, MarkersAsNewValueSetNothing)
{
    Fixture f;
    f.model->set(kValue, 1);
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue,
                                {{NSMultipleValuesPlaceholderBindingOption, "many"},
                                 {NSNotApplicablePlaceholderBindingOption, "n/a"},
                                 {NSNoSelectionPlaceholderBindingOption, "none"}}));
    // Both markers have a placeholder among the options, yet as new values they neither change the
    // owner's 1 nor add a write.
    for (const QVariant &marker : {CVLBindingMarkers::multipleValues(), CVLBindingMarkers::notApplicable()}) {
        SCOPED_TRACE(marker.typeName());
        f.model->set(kValue, marker);
        EXPECT_EQ(f.owner->get(kValueDefault), 1);
        EXPECT_EQ(f.owner->writes(kValueDefault), 1);
    }
    // A nil new value is read again; here the object now answers no selection.
    f.model->set(kValue, CVLBindingMarkers::noSelection());
    EXPECT_EQ(f.owner->get(kValueDefault), "none");
    // The change is passed in by hand with a null new value. Reading the model again finds the
    // no-selection marker, so "none" is written once more; that makes three writes: 1, "none",
    // "none".
    f.manager->newValueForKey(kValueDefault, f.model, kValue, {{pf::kKeyValueChangeNewKey, pf::nullVariant()}});
    EXPECT_EQ(f.owner->get(kValueDefault), "none");
    EXPECT_EQ(f.owner->writes(kValueDefault), 3);
}

TEST(CVLBindingManager, BindingTwiceReplacesTheFirst)
{
    Fixture f;
    auto other = std::make_shared<Model>();
    other->set(kValue, 20);
    f.model->set(kValue, 10);
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue));
    ASSERT_TRUE(f.manager->bind(kValueDefault, other, kValue));
    // The second bind has to end the first observation itself, as no unbind is called here.
    EXPECT_FALSE(f.model->hasObservers());
    // Goes to the model that is no longer bound, so the owner must stay at 20.
    f.model->set(kValue, 11);
    EXPECT_EQ(f.owner->get(kValueDefault), 20);
    other->set(kValue, 21);
    EXPECT_EQ(f.owner->get(kValueDefault), 21);
    // The three writes are 10, 20 and 21; the 11 adds none.
    EXPECT_EQ(f.owner->writes(kValueDefault), 3);
}

TEST(CVLBindingManager, NamesInfoAndUnhandledBindings)
{
    Fixture f;
    // The super bindings come first, followed by the manager's own in the order they were given.
    EXPECT_EQ(f.manager->exposedBindingsWithSuperBindings({"value", "enabled"}),
              (QStringList{"value", "enabled", "valueDefault", "range"}));
    EXPECT_EQ(f.manager->exposedBindingsWithSuperBindings({}), (QStringList{"valueDefault", "range"}));

    // "value" is a key of the model but not one the manager exposes, so bind and unbind both
    // return false. An exposed key that is not bound has no info either.
    EXPECT_FALSE(f.manager->bind("value", f.model, kValue));
    EXPECT_FALSE(f.manager->unbind("value"));
    EXPECT_FALSE(f.manager->infoForBinding(kValueDefault).has_value());

    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue,
                                {{NSNullPlaceholderBindingOption, "none"},
                                 {NSValueTransformerNameBindingOption, NSNegateBooleanTransformerName}}));
    {
        // The inner scope drops the info before the use count below is taken, since its
        // observed-object entry refers to the same model.
        const auto info = f.manager->infoForBinding(kValueDefault);
        ASSERT_TRUE(info.has_value());
        // The options given to bind come back in the same dictionary as the two entries that say
        // what is observed.
        EXPECT_EQ(info->keys(), (QStringList{NSNullPlaceholderBindingOption, NSObservedKeyPathKey, NSObservedObjectKey,
                                             NSValueTransformerNameBindingOption}));
        EXPECT_EQ(info->value(NSObservedKeyPathKey), kValue);
        EXPECT_EQ(pf::objectFromVariant(info->value(NSObservedObjectKey)), f.model);
    }
    // The manager holds the object weakly: only the fixture and the observation keep it.
    EXPECT_EQ(f.model.use_count(), 2);
    EXPECT_TRUE(f.manager->unbind(kValueDefault));
    EXPECT_FALSE(f.manager->infoForBinding(kValueDefault).has_value());
    EXPECT_FALSE(f.model->hasObservers());
}

TEST(CVLBindingManager, RefusedValueKeepsTheOldOneAndLogs)
{
    Fixture f;
    // Accepts 4 and refuses -1, so the initial value passes and the change fails validation.
    f.owner->accept = [](const QString &, const QVariant &v) { return v.toInt() >= 0; };
    QStringList lines;
    pf::setLogSink([&](const QString &line) { lines.append(line); });
    pf::setLogToStderr(false);
    f.model->set(kValue, 4);
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue));
    f.model->set(kValue, -1);
    // The sink writes into a local list, so it must be removed before the list goes out of scope.
    pf::setLogSink({});
    pf::setLogToStderr(true);
    EXPECT_EQ(f.owner->get(kValueDefault), 4);
    ASSERT_EQ(lines.size(), 1);
    // Built with the domain, code and text that the owner's refusal is expected to carry, so its
    // description forms the tail of the logged line. Comparing with endsWith leaves whatever the
    // log puts in front unchecked, while the message itself must match letter for letter.
    const pf::Error error = pf::Error::make(QStringLiteral("BindingTest"), 7, QStringLiteral("not accepted"));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Error during valiation of key 'valueDefault' for value: '-1': ") +
                                  error.description()))
        << lines[0].toStdString();
}

TEST(CVLBindingManager, OwnerFormsValidateSetAndLogARefusedSet)
{
    using Make = std::function<std::shared_ptr<CVLBindingManager>(const std::shared_ptr<Model> &, const QStringList &)>;
    struct Row {
        const char *name;
        Make make;
    };
    // Both ways of making a manager run through the same steps and must give the same values,
    // write counts and log lines.
    const Row rows[] = {
        {"parent held weakly",
         [](const std::shared_ptr<Model> &owner, const QStringList &keys) {
             return CVLBindingManager::bindingManagerForParent(owner, keys);
         }},
        {"owner holding its manager",
         [](const std::shared_ptr<Model> &owner, const QStringList &keys) {
             // This form gets the owner by reference. In the loop the owner is declared before the
             // manager and is therefore destroyed after it.
             return CVLBindingManager::bindingManagerForOwner(*owner, keys);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto owner = std::make_shared<Model>(QStringList{kValueDefault});
        owner->accept = [](const QString &, const QVariant &v) { return v.toInt() >= 0; };
        auto model = std::make_shared<Model>();
        // "missing" passes validation but the owner has no such key, so setting it is refused.
        const auto manager = row.make(owner, {kValueDefault, QStringLiteral("missing")});
        QStringList lines;
        pf::setLogSink([&](const QString &line) { lines.append(line); });
        pf::setLogToStderr(false);
        model->set(kValue, 4);
        // The result is stored and checked after the log settings are restored; an ASSERT here
        // would return early and leave a sink that refers to a list that is gone.
        const bool boundValue = manager->bind(kValueDefault, model, kValue);
        // Refused by validation, which produces the first of the two log lines and leaves the 4 in
        // place.
        model->set(kValue, -1);
        // 7 satisfies accept, so this value gets past validation and fails only when it is set,
        // which produces the second log line. The bind still counts as successful.
        model->set(QStringLiteral("text"), 7);
        const bool boundMissing = manager->bind(QStringLiteral("missing"), model, QStringLiteral("text"));
        manager->unbindAll();
        pf::setLogSink({});
        pf::setLogToStderr(true);
        EXPECT_TRUE(boundValue);
        EXPECT_TRUE(boundMissing);
        EXPECT_EQ(owner->get(kValueDefault), 4);
        // Only the 4 is counted; neither refused value adds a write.
        EXPECT_EQ(owner->writes(kValueDefault), 1);
        EXPECT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("valiation of key 'valueDefault'")).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("refused 'missing'")).size(), 1);
        EXPECT_FALSE(model->hasObservers());
    }
}

TEST(CVLBindingManager, GoingAwayLeavesNothingObserved)
{
    auto model = std::make_shared<Model>();
    auto optionSource = std::make_shared<Model>();
    {
        // Only the fixture lives in this scope. The two models outlive it, so they can be asked
        // afterwards whether destroying the manager, without an unbind, removed the value and
        // option observations.
        Fixture f;
        ASSERT_TRUE(f.manager->bind(kValueDefault, model, kValue));
        ASSERT_TRUE(f.manager->bind("range", model, "text"));
        ASSERT_TRUE(f.manager->bindOption(NSNullPlaceholderBindingOption, kValueDefault, optionSource, kValue));
        EXPECT_TRUE(model->hasObservers());
        EXPECT_TRUE(optionSource->hasObservers());
    }
    EXPECT_FALSE(model->hasObservers());
    EXPECT_FALSE(optionSource->hasObservers());
}

TEST(CVLBindingManager, OptionBindingStoresTheNewValue)
{
    Fixture f;
    auto source = std::make_shared<Model>();
    source->set(kValue, "empty");
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue));
    ASSERT_TRUE(f.manager->bindOption(NSNullPlaceholderBindingOption, kValueDefault, source, kValue));
    // The option's current value is stored as soon as bindOption returns, just as bind delivers an
    // initial value.
    EXPECT_EQ(f.manager->infoForBinding(kValueDefault)->value(NSNullPlaceholderBindingOption), "empty");
    // Bound without options, the binding takes the placeholder it gained since.
    f.model->set(kValue, QVariant());
    EXPECT_EQ(f.owner->get(kValueDefault), "empty");
    source->set(kValue, QVariant());
    EXPECT_TRUE(pf::isNull(f.manager->infoForBinding(kValueDefault)->value(NSNullPlaceholderBindingOption)));
    // Ends the option's own observation; the value binding on the other model is not touched by
    // this call.
    f.manager->unbindOption(NSNullPlaceholderBindingOption, kValueDefault);
    EXPECT_FALSE(source->hasObservers());
}

TEST(CVLBindingManager, ChangeOnAnotherThreadIsSetOnTheMainThread)
{
    Fixture f;
    f.model->set(kValue, 1);
    ASSERT_TRUE(f.manager->bind(kValueDefault, f.model, kValue));
    std::thread worker([&] { f.model->set(kValue, 2); });
    // Once the worker has finished, an unchanged write count shows that the change was queued and
    // not delivered from the worker's thread.
    worker.join();
    // Nothing reached the owner from the worker; it arrives with the main loop.
    EXPECT_EQ(f.owner->writes(kValueDefault), 1);
    // Runs the main loop until the queued change arrives; without it the owner would stay at 1.
    ASSERT_TRUE(pftest::spinUntil([&] { return f.owner->writes(kValueDefault) == 2; }));
    EXPECT_EQ(f.owner->get(kValueDefault), 2);
    EXPECT_EQ(f.owner->lastWriteThread(kValueDefault), QCoreApplication::instance()->thread());
}

} // namespace
